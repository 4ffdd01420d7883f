#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/probes/app_menu_cache.h"
#include "TavlinMac/probes/app_menu_classifier.h"
#include "TavlinMac/services/engine_hooks.h"
#include "base/guarded.h"
#include "platform/accessibility.h"

namespace tavlin {

// The user's first preferred language: the first entry of LANGUAGE, else the locale that LC_ALL,
// LC_MESSAGES or LANG names (without encoding or modifier), else "C".
std::string preferredMenuLanguage();

// Reads the front application's menu bar for zoom, back and forward items with key equivalents and
// for a slide-show menu, and caches what it finds per process, window title and language. Lookups
// never touch the tree; a discovery holds the cache lock only to look up and to store.
class AppMenuDiscovery final : public MenuDiscovery {
  public:
    struct Dependencies {
        std::shared_ptr<Accessibility> accessibility = nullptr;
        // Defaults to preferredMenuLanguage.
        std::function<std::string()> preferredLanguage = {};
        // Empty members answer for the US layout.
        MenuKeyLookup keys = {};
    };

    // How long one element may keep a read waiting, in seconds.
    static constexpr double messagingTimeout = 0.12;
    static constexpr int topMenuLimit = 16;
    static constexpr int perMenuBudget = 90;
    static constexpr int totalBudget = 320;
    static constexpr int maxDepth = 5;

    explicit AppMenuDiscovery(Dependencies dependencies);

    std::optional<AppMenuCapabilities> menuCapabilities(int32_t pid, const std::string& windowTitle) override;
    // Without accessibility trust, or for pid < 1, the empty answer, uncached. A menu bar that could
    // not be read is not cached either, so the next call reads again.
    AppMenuCapabilities discoverMenus(int32_t pid, const std::string& windowTitle) override;
    void invalidateMenuCache(std::optional<int32_t> pid) override;

    MenuCacheKey cacheKey(int32_t pid, const std::string& windowTitle) const;
    // Least recently used first.
    std::vector<MenuCacheKey> cachedKeys() const;

  private:
    struct Walk;

    AppMenuCapabilities readMenuBar(int32_t pid);
    void walkMenu(AccessibilityElement element, int depth, Walk& walk);
    void consider(AccessibilityElement item, MenuItemMatch match, int optionDeduction, Walk& walk);
    std::optional<MenuShortcut> menuItemShortcut(AccessibilityElement item);
    // The element's messaging time-out is set before it is read.
    void touch(AccessibilityElement element);
    std::string title(AccessibilityElement element);
    std::optional<std::vector<AccessibilityElement>> children(AccessibilityElement element);

    std::shared_ptr<Accessibility> ax_;
    std::function<std::string()> preferredLanguage_;
    MenuKeyLookup keys_;
    Guarded<MenuLRUCache> cache_;
};

}  // namespace tavlin
