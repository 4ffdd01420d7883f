// The camera's setup guide under a real window manager (openbox on TAVLIN_WM_DISPLAY): it shows on
// every desktop and above the other windows with the product's name as its title, and showing it
// leaves the focus where it was. A program
// of its own, with its own QApplication on that display (the ui tests' display has no manager).
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/camera_extension_setup_guide_panel.h"
#include "platform/qt/qt_main_actor.h"
#include "platform/x11/x11_window_hints.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/wait_until.h"

// Qt on X asks D-Bus whether a status-notifier host runs; libdbus keeps that connection's allocation
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tavlin {
namespace {

// Runs Qt's events until the condition holds; false when the generous bound runs out first.
bool eventsUntil(const std::function<bool()>& condition) {
    return waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    });
}

// Reads what the window manager says of a window, on a connection of the test's own.
class Observer {
  public:
    Observer() : display_(XOpenDisplay(nullptr)) {}
    ~Observer() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    std::vector<unsigned long> property(::Window window, const char* name, Atom type) {
        std::vector<unsigned long> items;
        read(window, name, type, [&](int format, unsigned long count, const unsigned char* data) {
            if (format != 32) return;
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        });
        return items;
    }
    std::string text(::Window window, const char* name) {
        std::string value;
        read(window, name, XInternAtom(display_, "UTF8_STRING", False),
             [&](int format, unsigned long count, const unsigned char* data) {
                 if (format == 8) value.assign(reinterpret_cast<const char*>(data), count);
             });
        return value;
    }
    bool hasState(::Window window, const char* state) {
        const Atom wanted = XInternAtom(display_, state, False);
        for (unsigned long atom : property(window, "_NET_WM_STATE", XA_ATOM))
            if (atom == wanted) return true;
        return false;
    }
    ::Window activeWindow() {
        auto items = property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return items.empty() ? 0 : items.front();
    }
    // Openbox writes the frame extents once it manages the window.
    bool managed(::Window window) { return !property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); }

  private:
    void read(::Window window, const char* name, Atom type,
              const std::function<void(int, unsigned long, const unsigned char*)>& take) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 256, False, type,
                               &actual, &format, &count, &after, &data) == Success &&
            data) {
            take(format, count, data);
            XFree(data);
        }
    }

    ::Display* display_;
};

TEST(CameraSetupGuideUnderAWindowManager, StaysOnEveryDesktopAboveAndTakesNoFocus) {
    Observer x;
    ASSERT_TRUE(x.open());
    auto actor = std::make_shared<QtMainActor>();

    QWidget ordinary;
    ordinary.resize(300, 200);
    ordinary.show();
    ordinary.activateWindow();
    const auto ordinaryID = static_cast<::Window>(ordinary.winId());
    ASSERT_TRUE(eventsUntil([&] { return x.activeWindow() == ordinaryID; }));

    auto camera = std::make_shared<FakeCameraBridge>();
    CameraExtensionSetupGuidePanel guide(actor, camera, std::make_shared<X11WindowHints>());
    guide.show();
    const auto guideID = static_cast<::Window>(guide.panel()->winId());
    ASSERT_TRUE(eventsUntil([&] { return x.managed(guideID); }));
    EXPECT_TRUE(eventsUntil([&] { return x.hasState(guideID, "_NET_WM_STATE_ABOVE"); }));
    // The manager writes the desktop it put the window on; sticky is "every desktop" (all bits set
    // of the 32-bit value, which Xlib hands over sign-extended in a long).
    const auto desktop = x.property(guideID, "_NET_WM_DESKTOP", XA_CARDINAL);
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(desktop.front() & 0xFFFFFFFFul, 0xFFFFFFFFul);
    EXPECT_EQ(x.activeWindow(), ordinaryID);
    EXPECT_EQ(x.text(guideID, "_NET_WM_NAME"), "Tavlin");

    // Shown again (reused), still without taking the focus.
    guide.dismiss();
    guide.show();
    ASSERT_TRUE(eventsUntil([&] { return x.managed(guideID); }));
    EXPECT_EQ(x.activeWindow(), ordinaryID);
    guide.dismiss();
}

}  // namespace
}  // namespace tavlin

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    const char* display = std::getenv("TAVLIN_WM_DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "no window-manager display (run under scripts/test-env.sh)\n");
        return 1;
    }
    ::setenv("DISPLAY", display, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tavlin::LocalizationStore::shared().applyTemporaryOverride(tavlin::AppLanguage::en);
    return RUN_ALL_TESTS();
}
