#include "TavlinMac/probes/menu_discovery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "TavlinMac/probes/ax_attribute.h"

namespace tavlin {

namespace {

// A whole number held by an attribute; fractions, non-numbers and values out of range count as absent.
std::optional<int64_t> wholeNumber(const std::optional<AccessibilityValue>& value) {
    const double* number = value ? std::get_if<double>(&*value) : nullptr;
    if (!number || !std::isfinite(*number) || *number != std::trunc(*number) || std::fabs(*number) > 1e15)
        return std::nullopt;
    return static_cast<int64_t>(*number);
}

std::string localeName(std::string_view value) {
    // "de_DE.UTF-8@euro" names the language de_DE.
    return std::string(value.substr(0, value.find_first_of(".@")));
}

}  // namespace

std::string preferredMenuLanguage() {
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        const std::string_view languages(list);
        const std::string first = localeName(languages.substr(0, languages.find(':')));
        if (!first.empty()) return first;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            std::string locale = localeName(value);
            if (!locale.empty()) return locale;
        }
    }
    return "C";
}

// One discovery's budgets and its best candidate per command, shared through the whole recursion.
struct AppMenuDiscovery::Walk {
    struct Candidate {
        int score = 0;
        std::string spec;
    };

    bool wantZoom = false;
    bool wantNav = false;
    int global = totalBudget;
    int local = 0;
    // Zoom in, zoom out, back, forward.
    std::array<std::optional<Candidate>, 4> slots;

    static std::size_t slotOf(MenuItemDirection direction) {
        switch (direction) {
            case MenuItemDirection::zoomIn:
                return 0;
            case MenuItemDirection::zoomOut:
                return 1;
            case MenuItemDirection::back:
                return 2;
            default:
                return 3;
        }
    }
    std::optional<std::string> spec(MenuItemDirection direction) const {
        const auto& slot = slots[slotOf(direction)];
        if (!slot) return std::nullopt;
        return slot->spec;
    }
};

AppMenuDiscovery::AppMenuDiscovery(Dependencies dependencies)
    : ax_(std::move(dependencies.accessibility)),
      preferredLanguage_(dependencies.preferredLanguage
                             ? std::move(dependencies.preferredLanguage)
                             : std::function<std::string()>(&preferredMenuLanguage)),
      keys_(std::move(dependencies.keys)) {
    const MenuKeyLookup us = MenuKeyLookup::usLayout();
    if (!keys_.isKeyToken) keys_.isKeyToken = us.isKeyToken;
    if (!keys_.plusNeedsShift) keys_.plusNeedsShift = us.plusNeedsShift;
}

MenuCacheKey AppMenuDiscovery::cacheKey(int32_t pid, const std::string& windowTitle) const {
    return MenuCacheKey::make(pid, windowTitle, preferredLanguage_());
}

std::vector<MenuCacheKey> AppMenuDiscovery::cachedKeys() const {
    return cache_.withLock([](const MenuLRUCache& cache) { return cache.order(); });
}

std::optional<AppMenuCapabilities> AppMenuDiscovery::menuCapabilities(int32_t pid,
                                                                      const std::string& windowTitle) {
    if (pid < 1) return std::nullopt;
    const MenuCacheKey key = cacheKey(pid, windowTitle);
    return cache_.withLock([&](MenuLRUCache& cache) { return cache.get(key); });
}

AppMenuCapabilities AppMenuDiscovery::discoverMenus(int32_t pid, const std::string& windowTitle) {
    if (pid < 1 || !ax_ || !ax_->isTrusted()) return {};
    const MenuCacheKey key = cacheKey(pid, windowTitle);
    if (auto hit = cache_.withLock([&](MenuLRUCache& cache) { return cache.get(key); })) return *hit;
    AppMenuCapabilities found = readMenuBar(pid);
    if (found.menuAvailable) cache_.withLock([&](MenuLRUCache& cache) { cache.put(key, found); });
    return found;
}

void AppMenuDiscovery::invalidateMenuCache(std::optional<int32_t> pid) {
    cache_.withLock([&](MenuLRUCache& cache) { cache.invalidate(pid); });
}

void AppMenuDiscovery::touch(AccessibilityElement element) {
    ax_->setMessagingTimeout(element, messagingTimeout);
}

std::string AppMenuDiscovery::title(AccessibilityElement element) {
    const auto value = copyAXAttribute(*ax_, element, "AXTitle");
    const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string();
}

std::optional<std::vector<AccessibilityElement>> AppMenuDiscovery::children(AccessibilityElement element) {
    auto value = copyAXAttribute(*ax_, element, "AXChildren");
    auto* list = value ? std::get_if<std::vector<AccessibilityElement>>(&*value) : nullptr;
    if (!list) return std::nullopt;
    return std::move(*list);
}

AppMenuCapabilities AppMenuDiscovery::readMenuBar(int32_t pid) {
    const std::optional<AccessibilityElement> app = ax_->applicationElement(pid);
    if (!app) return {};
    touch(*app);
    const auto barValue = copyAXAttribute(*ax_, *app, "AXMenuBar");
    const auto* bar = barValue ? std::get_if<AccessibilityElement>(&*barValue) : nullptr;
    if (!bar || bar->id == 0) return {};
    touch(*bar);
    auto menus = children(*bar);
    if (!menus || menus->empty()) return {};
    if (menus->size() > static_cast<std::size_t>(topMenuLimit)) menus->resize(topMenuLimit);

    AppMenuCapabilities found;
    Walk walk;
    for (const AccessibilityElement menu : *menus) {
        if (walk.global <= 0) break;
        touch(menu);
        const TopMenuKind kind = classifyTopMenu(title(menu));
        if (kind == TopMenuKind::slideShow) found.hasSlideShowMenu = true;
        if (kind != TopMenuKind::zoom && kind != TopMenuKind::navigation) continue;
        walk.wantZoom = kind == TopMenuKind::zoom;
        walk.wantNav = kind == TopMenuKind::navigation;
        walk.local = std::min(walk.global, perMenuBudget);
        walkMenu(menu, 1, walk);
    }
    found.zoomInSpec = walk.spec(MenuItemDirection::zoomIn);
    found.zoomOutSpec = walk.spec(MenuItemDirection::zoomOut);
    found.navBackSpec = walk.spec(MenuItemDirection::back);
    found.navForwardSpec = walk.spec(MenuItemDirection::forward);
    found.menuAvailable = true;
    return found;
}

void AppMenuDiscovery::walkMenu(AccessibilityElement element, int depth, Walk& walk) {
    if (depth > maxDepth || walk.local < 1 || walk.global < 1) return;
    const auto items = children(element);
    if (!items) return;
    for (const AccessibilityElement item : *items) {
        if (walk.local < 1 || walk.global < 1) return;
        --walk.local;
        --walk.global;
        touch(item);
        const std::string itemTitle = title(item);
        if (!itemTitle.empty() && walk.wantZoom) consider(item, classifyZoomItem(itemTitle), 25, walk);
        if (!itemTitle.empty() && walk.wantNav) consider(item, classifyNavItem(itemTitle), 10, walk);
        // Untitled elements (a menu inside its bar item) are descended into as well.
        if (depth < maxDepth) walkMenu(item, depth + 1, walk);
    }
}

void AppMenuDiscovery::consider(AccessibilityElement item, MenuItemMatch match, int optionDeduction,
                                Walk& walk) {
    if (match.direction == MenuItemDirection::none) return;
    const std::optional<MenuShortcut> shortcut = menuItemShortcut(item);
    if (!shortcut) return;
    const int score = match.score - (shortcut->usesOption ? optionDeduction : 0);
    auto& slot = walk.slots[Walk::slotOf(match.direction)];
    // On equal scores the item met first keeps the slot.
    if (!slot || slot->score < score) slot = Walk::Candidate{score, shortcut->spec};
}

std::optional<MenuShortcut> AppMenuDiscovery::menuItemShortcut(AccessibilityElement item) {
    const std::optional<int64_t> virtualKey =
        wholeNumber(copyAXAttribute(*ax_, item, "AXMenuItemCmdVirtualKey"));
    const auto charValue = copyAXAttribute(*ax_, item, "AXMenuItemCmdChar");
    const std::string* character = charValue ? std::get_if<std::string>(&*charValue) : nullptr;
    const std::optional<int64_t> modifiers =
        wholeNumber(copyAXAttribute(*ax_, item, "AXMenuItemCmdModifiers"));
    return shortcutSpec(virtualKey, character ? std::optional<std::string>(*character) : std::nullopt,
                        static_cast<uint8_t>(modifiers.value_or(0) & 0xFF), keys_);
}

}  // namespace tavlin
