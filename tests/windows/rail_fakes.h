#pragma once

// A scripted desktop for the window layer's tests: the window server's list, the applications and
// their accessibility windows, all in one place.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TavlinMac/windows/window_services.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_workspace.h"

namespace tavlin {

class RailFakeWindowSystem final : public WindowSystem {
  public:
    bool available() const override { return true; }
    std::vector<WindowInfo> windowList(bool onScreenOnly, bool excludeDesktopElements) override {
        std::lock_guard lock(mutex_);
        ++listQueries;
        std::vector<WindowInfo> out;
        for (const auto& window : windows) {
            if (onScreenOnly && !window.onScreen) continue;
            if (excludeDesktopElements && window.isDesktopElement) continue;
            out.push_back(window);
        }
        return out;
    }
    std::optional<int> desktopCount() override { return 4; }
    std::optional<int> currentDesktop() override { return 0; }
    bool switchToDesktop(int) override { return false; }
    std::optional<bool> showingDesktop() override { return false; }
    bool setShowingDesktop(bool) override { return false; }
    std::optional<Rect> visibleFrame(const Rect& monitor) override { return workArea.value_or(monitor); }

    // Front to back.
    std::vector<WindowInfo> windows;
    // The usable part of every monitor; none: the whole monitor.
    std::optional<Rect> workArea;
    int listQueries = 0;

  private:
    std::mutex mutex_;
};

struct RailScene {
    static constexpr int32_t ownPID = 4242;

    std::shared_ptr<RailFakeWindowSystem> windows = std::make_shared<RailFakeWindowSystem>();
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::vector<RailApplication> apps;
    std::map<int32_t, AccessibilityElement> appElements;

    AccessibilityElement addApp(int32_t pid, const std::string& name, bool regular = true) {
        apps.push_back({{"org.example." + name, name, pid}, regular, false});
        FakeAccessibility::Node node;
        node.pid = pid;
        node.attributes["AXRole"] = std::string("AXApplication");
        node.attributes["AXWindows"] = std::vector<AccessibilityElement>{};
        return appElements[pid] = ax->add(std::move(node));
    }

    struct WindowScript {
        std::string title;
        Rect frame;
        bool minimized = false;
        std::string subrole = "AXStandardWindow";
        bool focused = false;
    };
    AccessibilityElement addAXWindow(int32_t pid, const WindowScript& script) {
        FakeAccessibility::Node node;
        node.pid = pid;
        node.attributes["AXRole"] = std::string("AXWindow");
        node.attributes["AXSubrole"] = script.subrole;
        node.attributes["AXTitle"] = script.title;
        node.attributes["AXPosition"] = Point{script.frame.x, script.frame.y};
        node.attributes["AXSize"] = Size{script.frame.width, script.frame.height};
        node.attributes["AXMinimized"] = script.minimized;
        const auto window = ax->add(std::move(node));
        const auto app = appElements.at(pid);
        auto list = std::get<std::vector<AccessibilityElement>>(ax->attributesOf(app).at("AXWindows"));
        list.push_back(window);
        ax->putAttribute(app, "AXWindows", list);
        if (script.focused) ax->putAttribute(app, "AXFocusedWindow", window);
        return window;
    }

    // A window-server entry, appended behind the ones already listed.
    WindowInfo& addServerWindow(uint64_t id, int32_t pid, const std::string& owner, Rect frame,
                                bool onScreen = true, const std::string& title = "") {
        WindowInfo info;
        info.windowID = id;
        info.pid = pid;
        info.ownerName = owner;
        info.frame = frame;
        info.onScreen = onScreen;
        info.title = title;
        windows->windows.push_back(info);
        return windows->windows.back();
    }

    WindowServices services() {
        WindowServices s;
        s.windows = windows;
        s.accessibility = ax;
        s.workspace = workspace;
        s.displays = displays;
        s.runningApplications = [this] { return apps; };
        s.ownPID = ownPID;
        return s;
    }
};

}  // namespace tavlin
