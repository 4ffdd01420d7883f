#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
// After gtest: Xlib defines None.
#include <X11/Xlib.h>

#include "platform/x11/x11_animation_setting.h"
#include "tests/platform/xsettings_blob.h"

namespace tavlin {
namespace {

// Acts as the display's XSETTINGS manager: owns the screen's selection with a window carrying the
// settings blob. Leaving destroys the window, which gives the selection up.
class SettingsManager {
  public:
    SettingsManager() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(display_, ("_XSETTINGS_S" + std::to_string(screen)).c_str(), False);
        settings_ = XInternAtom(display_, "_XSETTINGS_SETTINGS", False);
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        XSync(display_, False);
    }
    ~SettingsManager() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool owns() const { return display_ && XGetSelectionOwner(display_, selection_) == window_; }
    void publish(const std::vector<uint8_t>& blob) {
        XChangeProperty(display_, window_, settings_, settings_, 8, PropModeReplace, blob.data(), int(blob.size()));
        XSync(display_, False);
    }

  private:
    ::Display* display_;
    ::Window window_ = 0;
    Atom selection_ = 0;
    Atom settings_ = 0;
};

TEST(X11AnimationSetting, ReadsTheManagersSettingAndNothingWithoutOne) {
    X11AnimationSetting setting;
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt);  // no manager on a bare display
    {
        SettingsManager manager;
        ASSERT_TRUE(manager.owns());
        EXPECT_EQ(setting.animationsEnabled(), std::nullopt);  // a manager that has published nothing
        manager.publish(XSettingsBlob(false).string("Net/ThemeName", "Adwaita").integer("Gtk/EnableAnimations", 0).bytes());
        EXPECT_EQ(setting.animationsEnabled(), false);
        manager.publish(XSettingsBlob(true).integer("Gtk/EnableAnimations", 1).bytes());
        EXPECT_EQ(setting.animationsEnabled(), true);
        manager.publish(XSettingsBlob(false).integer("Gtk/CursorBlink", 1).bytes());
        EXPECT_EQ(setting.animationsEnabled(), std::nullopt);
    }
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt);  // the manager left
}

// Notices of a change, counted as they come from the backend's thread.
class ChangeCounter {
  public:
    std::function<void()> handler() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            condition_.notify_all();
        };
    }
    // Waits for more notices than `seen`; the bound only guards against a lost one.
    bool beyond(int seen) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ > seen; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    int count_ = 0;
};

TEST(X11AnimationSetting, WatchingSeesNewSettingsAndManagersComingAndGoing) {
    X11AnimationSetting setting;
    ChangeCounter changes;
    setting.watch(changes.handler());
    int seen = changes.count();
    auto manager = std::make_unique<SettingsManager>();
    ASSERT_TRUE(manager->owns());
    ASSERT_TRUE(changes.beyond(seen)) << "a manager came";
    seen = changes.count();
    manager->publish(XSettingsBlob(false).integer("Gtk/EnableAnimations", 0).bytes());
    ASSERT_TRUE(changes.beyond(seen)) << "new settings";
    EXPECT_EQ(setting.animationsEnabled(), false);
    seen = changes.count();
    manager.reset();
    ASSERT_TRUE(changes.beyond(seen)) << "the manager left";
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt);
}

}  // namespace
}  // namespace tavlin
