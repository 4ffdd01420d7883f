#include "TavlinMac/system_ui/system_panels.h"

#include <algorithm>
#include <utility>

#include "TavlinMac/probes/selection_probe.h"
#include "base/strings.h"

namespace tavlin {

namespace {

constexpr double applicationTimeout = 0.35;
constexpr double elementTimeout = 0.2;
constexpr double mainTimeout = 3.0;

ActionResult done(std::string did, std::string via) {
    return {true, std::move(did), std::move(via), std::nullopt, std::nullopt};
}

ActionResult failed(std::string error) {
    return {false, std::nullopt, std::nullopt, std::move(error), std::nullopt};
}

bool anyOf(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return containsText(text, w); });
}

}  // namespace

SystemPanels::SystemPanels(SystemUiDependencies dependencies)
    : deps_(std::move(dependencies)), lane_(std::make_unique<SerialQueue>("system-ui.panels")) {
    if (!deps_.clock) deps_.clock = Clock::system();
}

ActionResult SystemPanels::onMain(ActionResult (SystemPanels::*body)()) {
    return lane_->syncResult([&] {
        MainThreadDispatcher* dispatcher =
            deps_.mainThread ? deps_.mainThread.get() : MainThread::installed().get();
        std::optional<ActionResult> r =
            MainThread::runSync(dispatcher, mainTimeout, [this, body] { return (this->*body)(); });
        return r ? *r : failed("main-queue-timeout");
    });
}

ActionResult SystemPanels::controlCenter() {
    return onMain(&SystemPanels::controlCenterOnMain);
}
ActionResult SystemPanels::notificationCenterShow() {
    return onMain(&SystemPanels::notificationCenterShowOnMain);
}
ActionResult SystemPanels::notificationCenterHide() {
    return onMain(&SystemPanels::notificationCenterHideOnMain);
}

std::vector<AccessibilityElement> SystemPanels::applicationElements(const char* identifier) {
    std::vector<AccessibilityElement> out;
    if (!deps_.workspace || !deps_.accessibility) return out;
    for (const RunningApplication& app : deps_.workspace->runningApplications()) {
        if (app.identifier != identifier) continue;
        if (auto element = deps_.accessibility->applicationElement(app.pid)) {
            deps_.accessibility->setMessagingTimeout(*element, applicationTimeout);
            out.push_back(*element);
        }
    }
    return out;
}

std::vector<AccessibilityElement> SystemPanels::windowsOf(AccessibilityElement application) {
    return axChildren(*deps_.accessibility, application, "AXWindows");
}

std::optional<AccessibilityElement> SystemPanels::findMenuBarExtra(const AXMatcher& matcher) {
    if (!deps_.accessibility) return std::nullopt;
    Accessibility& ax = *deps_.accessibility;
    for (const char* owner :
         {"com.apple.MenuBarAgent", "com.apple.controlcenter", "com.apple.systemuiserver"}) {
        for (AccessibilityElement app : applicationElements(owner)) {
            for (const char* bar : {"AXExtrasMenuBar", "AXMenuBar"}) {
                const std::optional<AccessibilityElement> menuBar = ax.elementAttribute(app, bar);
                if (!menuBar || menuBar->id == 0) continue;
                if (auto found = searchAXTree(ax, *menuBar, 0, matcher)) return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<MenuBarHit> SystemPanels::menuBarSafeScan(const AXMatcher& matcher) {
    if (!deps_.accessibility || !deps_.displays) return std::nullopt;
    Accessibility& ax = *deps_.accessibility;
    auto scan = [&](double firstX, double lowerBound, double y) -> std::optional<MenuBarHit> {
        for (double x = firstX; x >= lowerBound; x -= 12) {
            const Point probe{static_cast<float>(x), static_cast<float>(y)};
            const std::optional<AccessibilityElement> hit = ax.elementAtPoint(probe, elementTimeout);
            if (!hit || hit->id == 0) continue;
            ax.setMessagingTimeout(*hit, elementTimeout);
            if (matcher(readAXLabels(ax, *hit, false))) return MenuBarHit{*hit, {x, y}};
        }
        return std::nullopt;
    };
    std::vector<DisplayInfo> screens = deps_.displays->activeDisplays();
    // The main display first, then the others in the listed order.
    std::stable_partition(screens.begin(), screens.end(), [](const DisplayInfo& d) { return d.isMain; });
    if (screens.empty()) {
        const std::optional<DisplayInfo> main = deps_.displays->mainDisplay();
        if (!main) return std::nullopt;
        const Rect b = main->bounds;
        return scan(b.maxX() - 10, b.maxX() - 360, b.minY() + 14);
    }
    for (const DisplayInfo& screen : screens) {
        const Rect frame = screen.bounds;
        std::optional<Rect> visible =
            deps_.windowSystem ? deps_.windowSystem->visibleFrame(frame) : std::nullopt;
        const double topInset = visible ? visible->minY() - frame.minY() : 0;
        const double barHeight = std::max(topInset, 24.0);
        const double y = frame.minY() + std::min(barHeight * 0.5, 22.0);
        const double firstX = frame.maxX() - 10;
        const double lowerBound = frame.maxX() - 360;
        if (firstX < lowerBound) continue;
        if (auto hit = scan(firstX, lowerBound, y)) return hit;
    }
    return std::nullopt;
}

bool SystemPanels::synthesizedClick(Point point) {
    if (!deps_.poster || !deps_.poster->available()) return false;
    MouseEvent down;
    down.type = EventType::leftMouseDown;
    down.position = point;
    down.clickState = 1;
    deps_.poster->post(down);
    deps_.clock->sleep(0.03);
    MouseEvent up = down;
    up.type = EventType::leftMouseUp;
    deps_.poster->post(up);
    return true;
}

void SystemPanels::postEscape() {
    if (deps_.keys) deps_.keys->postKeyCombo("esc", 1);
}

bool SystemPanels::pressClockExtra() {
    if (!deps_.accessibility) return false;
    Accessibility& ax = *deps_.accessibility;
    if (auto extra = findMenuBarExtra(isClockExtra); extra && ax.performAction(*extra, "AXPress"))
        return true;
    const std::optional<MenuBarHit> hit = menuBarSafeScan(isClockHit);
    if (!hit) return false;
    if (ax.performAction(hit->element, "AXPress")) return true;
    return synthesizedClick(hit->point);
}

std::optional<AccessibilityElement> SystemPanels::notificationCenterWindow() {
    if (!deps_.accessibility) return std::nullopt;
    Accessibility& ax = *deps_.accessibility;
    const std::vector<AccessibilityElement> apps = applicationElements("com.apple.notificationcenterui");
    if (apps.empty()) return std::nullopt;
    const std::vector<AccessibilityElement> windows = windowsOf(apps.front());
    if (windows.empty()) return std::nullopt;
    for (AccessibilityElement w : windows) {
        ax.setMessagingTimeout(w, elementTimeout);
        const std::string title = lowerAXString(ax, w, "AXTitle");
        if (lowerAXString(ax, w, "AXSubrole") == "axsystemdialog" || containsText(title, "notification") ||
            containsText(title, "通知")) {
            return w;
        }
    }
    return windows.front();
}

bool SystemPanels::containsWidgetEditorButton(AccessibilityElement element, int depth) {
    if (depth > 6) return false;
    Accessibility& ax = *deps_.accessibility;
    ax.setMessagingTimeout(element, elementTimeout);
    const std::string identifier = lowerAXString(ax, element, "AXIdentifier");
    if (identifier == "widget-editor-button" || containsText(identifier, "widget-editor")) return true;
    if (SelectionProbe::axRoleString(ax, element) == "AXButton") {
        const std::string title = lowerAXString(ax, element, "AXTitle");
        const std::string description = lowerAXString(ax, element, "AXDescription");
        if (anyOf(title, {"edit widget", "编辑小组件"}) ||
            anyOf(description, {"edit widget", "编辑小组件"})) {
            return true;
        }
    }
    const std::vector<AccessibilityElement> children = axChildren(ax, element);
    for (size_t i = 0; i < children.size() && i < 32; ++i) {
        if (containsWidgetEditorButton(children[i], depth + 1)) return true;
    }
    return false;
}

bool SystemPanels::isNotificationCenterOpen() {
    const std::optional<AccessibilityElement> window = notificationCenterWindow();
    return window && containsWidgetEditorButton(*window, 0);
}

std::optional<AccessibilityElement> SystemPanels::findSiriElement(AccessibilityElement element, int depth) {
    if (depth > 6) return std::nullopt;
    Accessibility& ax = *deps_.accessibility;
    ax.setMessagingTimeout(element, elementTimeout);
    const std::string identifier = ax.stringAttribute(element, "AXIdentifier").value_or("");
    if (identifier == "SiriWindow" || identifier == "SiriView") return element;
    if (lowerAXString(ax, element, "AXSubrole") == "axfloatingwindow" &&
        lowerAXString(ax, element, "AXDescription") == "siri") {
        return element;
    }
    const std::vector<AccessibilityElement> children = axChildren(ax, element);
    for (size_t i = 0; i < children.size() && i < 24; ++i) {
        if (auto found = findSiriElement(children[i], depth + 1)) return found;
    }
    return std::nullopt;
}

bool SystemPanels::siriElementShown() {
    const std::optional<AccessibilityElement> window = notificationCenterWindow();
    return window && findSiriElement(*window, 0);
}

bool SystemPanels::isControlCenterOpen() {
    if (!deps_.accessibility) return false;
    Accessibility& ax = *deps_.accessibility;
    const std::vector<AccessibilityElement> apps = applicationElements("com.apple.controlcenter");
    if (apps.empty()) return false;
    for (AccessibilityElement w : windowsOf(apps.front())) {
        ax.setMessagingTimeout(w, elementTimeout);
        const std::optional<Rect> frame = SelectionProbe::axFrame(ax, w);
        if (frame && frame->width >= 80 && frame->height >= 80) return true;
    }
    return false;
}

void SystemPanels::collectNotificationBanners(AccessibilityElement element, int depth,
                                              std::vector<AccessibilityElement>& list) {
    if (depth > 7 || list.size() > 11) return;
    Accessibility& ax = *deps_.accessibility;
    ax.setMessagingTimeout(element, elementTimeout);
    const std::string subrole = lowerAXString(ax, element, "AXSubrole");
    if (containsText(subrole, "notificationcenterbanner") ||
        containsText(subrole, "notificationcenteralert")) {
        list.push_back(element);
        return;
    }
    const std::vector<AccessibilityElement> children = axChildren(ax, element);
    for (size_t i = 0; i < children.size() && i < 32; ++i)
        collectNotificationBanners(children[i], depth + 1, list);
}

bool SystemPanels::dismissBanner(AccessibilityElement banner) {
    Accessibility& ax = *deps_.accessibility;
    ax.setMessagingTimeout(banner, elementTimeout);
    const std::vector<std::string> names = ax.actionNames(banner);
    auto pick = [&](auto accepts) -> std::optional<std::string> {
        for (const std::string& name : names)
            if (accepts(lowercased(name))) return name;
        return std::nullopt;
    };
    std::optional<std::string> chosen = pick([](const std::string& n) {
        return anyOf(n, {"close", "关闭", "dismiss"}) || n == "axcancel";
    });
    if (!chosen)
        chosen = pick([](const std::string& n) {
            return anyOf(n, {"clear all", "全部清除", "clear", "清除"});
        });
    if (chosen && ax.performAction(banner, *chosen)) return true;
    const std::vector<AccessibilityElement> children = axChildren(ax, banner);
    for (size_t i = 0; i < children.size() && i < 12; ++i) {
        const AccessibilityElement child = children[i];
        if (SelectionProbe::axRoleString(ax, child) != "AXButton") continue;
        const std::string title = lowerAXString(ax, child, "AXTitle");
        const std::string description = lowerAXString(ax, child, "AXDescription");
        const auto words = {"close", "关闭", "clear", "清除"};
        if (!anyOf(title, words) && !anyOf(description, words)) continue;
        if (ax.performAction(child, "AXPress")) return true;
    }
    return false;
}

ActionResult SystemPanels::controlCenterOnMain() {
    if (!deps_.accessibility) return failed("cc-icon-not-found");
    Accessibility& ax = *deps_.accessibility;
    if (auto extra = findMenuBarExtra(isControlCenterExtra); extra && ax.performAction(*extra, "AXPress")) {
        return done("controlcenter", "ax-extras");
    }
    const std::optional<MenuBarHit> hit = menuBarSafeScan(isControlCenterHit);
    if (!hit) return failed("cc-icon-not-found");
    if (ax.performAction(hit->element, "AXPress")) return done("controlcenter", "ax-menubar-hit");
    synthesizedClick(hit->point);
    return done("controlcenter", "menubar-safe-scan");
}

ActionResult SystemPanels::notificationCenterShowOnMain() {
    if (isNotificationCenterOpen()) return done("notif-already-open", "ax");
    if (pressClockExtra()) return done("notif-opened", "ax-clock");
    return failed("clock-icon-not-found");
}

ActionResult SystemPanels::notificationCenterHideOnMain() {
    if (siriElementShown()) {
        postEscape();
        return done("siri-closed", "esc");
    }
    if (isControlCenterOpen()) {
        postEscape();
        return done("cc-closed", "esc");
    }
    if (isNotificationCenterOpen()) {
        if (pressClockExtra()) return done("notif-sidebar-hidden", "ax-clock");
        postEscape();
        return done("notif-sidebar-hidden", "esc");
    }
    const std::optional<AccessibilityElement> window = notificationCenterWindow();
    if (!window) return done("notif-none", "ax");
    std::vector<AccessibilityElement> banners;
    collectNotificationBanners(*window, 0, banners);
    int dismissed = 0;
    for (AccessibilityElement banner : banners)
        if (dismissBanner(banner)) ++dismissed;
    if (dismissed >= 1) return done("notif-banners-hidden:" + std::to_string(dismissed), "ax-banner");
    return done("notif-none", "ax-banner");
}

}  // namespace tavlin
