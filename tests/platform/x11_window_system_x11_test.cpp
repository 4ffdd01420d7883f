// The window list and desktops read from odd property values, on the bare display: the test plays the
// window manager by setting the root window's properties itself.
#include <gtest/gtest.h>

#include <functional>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_system.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_managed_window.h"

namespace tavlin {
namespace {

const char* const rootProperties[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING",
                                      "_NET_CURRENT_DESKTOP",     "_NET_NUMBER_OF_DESKTOPS",
                                      "_NET_SHOWING_DESKTOP",     "_NET_WORKAREA"};

class X11WindowSystemOddValuesTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        clearRoot();
        ManagedWindowSpec spec;
        spec.area = {10, 20, 200, 100};
        check.emplace(spec);
        ASSERT_FALSE(check->error()) << *check->error();
    }
    void TearDown() override {
        clearRoot();
        XDisplayTest::TearDown();
    }
    void clearRoot() {
        for (const char* name : rootProperties) x.setRootProperty(name, "CARDINAL", std::nullopt);
    }
    // The check window names itself, as a running window manager's does.
    void pretendWindowManager(const std::vector<uint32_t>& stackingBottomToTop) {
        check->setRawProperty("_NET_SUPPORTING_WM_CHECK", "WINDOW", std::vector<long>{long(check->window())});
        x.setRootProperty("_NET_SUPPORTING_WM_CHECK", "WINDOW", std::vector<long>{long(check->window())});
        std::vector<long> list(stackingBottomToTop.begin(), stackingBottomToTop.end());
        x.setRootProperty("_NET_CLIENT_LIST_STACKING", "WINDOW", list);
    }
    std::optional<WindowInfo> find(X11WindowSystem& system, uint32_t id) {
        for (WindowInfo& info : system.windowList(false, false))
            if (info.windowID == id) return std::move(info);
        return std::nullopt;
    }

    std::optional<XManagedWindow> check;
};

TEST_F(X11WindowSystemOddValuesTest, NoWindowManagerMeansNothingListed) {
    X11WindowSystem system;
    EXPECT_FALSE(system.available());
    x.setRootProperty("_NET_CLIENT_LIST_STACKING", "WINDOW", std::vector<long>{long(check->window())});
    x.setRootProperty("_NET_NUMBER_OF_DESKTOPS", "CARDINAL", std::vector<long>{4});
    EXPECT_TRUE(system.windowList(false, false).empty());
    EXPECT_EQ(system.desktopCount(), std::nullopt);
    EXPECT_FALSE(system.switchToDesktop(0));
    EXPECT_EQ(system.visibleFrame({0, 0, 1280, 800}), std::nullopt);

    // A check window that does not name itself, or that is gone, is no window manager either.
    x.setRootProperty("_NET_SUPPORTING_WM_CHECK", "WINDOW", std::vector<long>{long(check->window())});
    EXPECT_FALSE(system.available());
    x.setRootProperty("_NET_SUPPORTING_WM_CHECK", "WINDOW", std::vector<long>{0x7FFFFFF});
    EXPECT_FALSE(system.available());
    x.setRootProperty("_NET_SUPPORTING_WM_CHECK", "CARDINAL", std::vector<long>{long(check->window())});
    check->setRawProperty("_NET_SUPPORTING_WM_CHECK", "WINDOW", std::vector<long>{long(check->window())});
    EXPECT_FALSE(system.available()) << "of the wrong type";
}

TEST_F(X11WindowSystemOddValuesTest, OddWindowPropertiesReadAsTheirDefaults) {
    ManagedWindowSpec spec;
    spec.area = {300, 200, 120, 80};
    XManagedWindow w(spec);
    XManagedWindow front(spec);
    ASSERT_FALSE(w.error()) << *w.error();
    // A window that has gone away stays in the list the window manager keeps for a moment.
    pretendWindowManager({w.window(), 0x7FFFFFF, front.window(), 0});
    x.setRootProperty("_NET_CURRENT_DESKTOP", "CARDINAL", std::vector<long>{0});
    X11WindowSystem system;
    ASSERT_TRUE(system.available());

    const auto list = system.windowList(false, false);
    std::vector<uint64_t> ids;
    for (const auto& info : list)
        if (info.windowID == w.window() || info.windowID == front.window() || info.windowID == 0x7FFFFFF)
            ids.push_back(info.windowID);
    EXPECT_EQ(ids, (std::vector<uint64_t>{front.window(), w.window()}))
        << "front to back, the gone one left out";

    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<void(const WindowInfo&)> expect;
    };
    const Case cases[] = {
        {"pid as text", [&] { w.setRawProperty("_NET_WM_PID", "STRING", std::string("1234")); },
         [](const WindowInfo& i) { EXPECT_EQ(i.pid, 0); }},
        {"pid beyond 31 bits",
         [&] { w.setRawProperty("_NET_WM_PID", "CARDINAL", std::vector<long>{0x80000000L}); },
         [](const WindowInfo& i) { EXPECT_EQ(i.pid, 0); }},
        {"pid of no items", [&] { w.setRawProperty("_NET_WM_PID", "CARDINAL", std::vector<long>{}); },
         [](const WindowInfo& i) { EXPECT_EQ(i.pid, 0); }},
        {"half opacity",
         [&] { w.setRawProperty("_NET_WM_WINDOW_OPACITY", "CARDINAL", std::vector<long>{0x7FFFFFFF}); },
         [](const WindowInfo& i) { EXPECT_NEAR(i.alpha, 0.5, 0.001); }},
        {"opacity of the wrong type",
         [&] { w.setRawProperty("_NET_WM_WINDOW_OPACITY", "ATOM", std::vector<long>{0}); },
         [](const WindowInfo& i) { EXPECT_EQ(i.alpha, 1); }},
        {"title only in WM_NAME", [&] { w.setRawProperty("WM_NAME", "STRING", std::string("Legacy")); },
         [](const WindowInfo& i) { EXPECT_EQ(i.title, "Legacy"); }},
        {"title of 32-bit items",
         [&] {
             w.setRawProperty("_NET_WM_NAME", "UTF8_STRING", std::vector<long>{65, 66});
         },
         [](const WindowInfo& i) { EXPECT_EQ(i.title, "Legacy"); }},
        {"very long title", [&] { w.setRawProperty("_NET_WM_NAME", "UTF8_STRING", std::string(5000, 'x')); },
         [](const WindowInfo& i) { EXPECT_EQ(i.title, std::string(1024, 'x')); }},
        {"frame extents of two items",
         [&] {
             w.setRawProperty("_NET_FRAME_EXTENTS", "CARDINAL", std::vector<long>{5, 5});
         },
         [](const WindowInfo& i) {
             EXPECT_EQ(i.frame, (Rect{300, 200, 120, 80}));
         }},
        {"absurd frame extents",
         [&] {
             w.setRawProperty("_NET_FRAME_EXTENTS", "CARDINAL", std::vector<long>{1, 1, 0x7FFFFFFF, 1});
         },
         [](const WindowInfo& i) {
             EXPECT_EQ(i.frame, (Rect{300, 200, 120, 80}));
         }},
        {"frame extents",
         [&] {
             w.setRawProperty("_NET_FRAME_EXTENTS", "CARDINAL", std::vector<long>{2, 3, 20, 4});
         },
         [](const WindowInfo& i) {
             EXPECT_EQ(i.frame, (Rect{298, 180, 125, 104}));
         }},
        {"on another desktop", [&] { w.setRawProperty("_NET_WM_DESKTOP", "CARDINAL", std::vector<long>{7}); },
         [](const WindowInfo& i) { EXPECT_FALSE(i.onScreen); }},
        {"on every desktop",
         [&] { w.setRawProperty("_NET_WM_DESKTOP", "CARDINAL", std::vector<long>{0xFFFFFFFFL}); },
         [](const WindowInfo& i) { EXPECT_TRUE(i.onScreen); }},
        {"unknown type before a dock",
         [&] {
             w.setAtoms("_NET_WM_WINDOW_TYPE", {"TAVLIN_UNKNOWN_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"});
         },
         [](const WindowInfo& i) { EXPECT_EQ(i.layer, 20); }},
        {"hidden", [&] { w.setAtoms("_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"}); },
         [](const WindowInfo& i) { EXPECT_FALSE(i.onScreen); }},
        {"types of the wrong format",
         [&] { w.setRawProperty("_NET_WM_WINDOW_TYPE", "ATOM", std::string("xxxx")); },
         [](const WindowInfo& i) { EXPECT_EQ(i.layer, 0); }},
    };
    for (const Case& c : cases) {
        c.set();
        const auto info = find(system, w.window());
        ASSERT_TRUE(info) << c.what;
        c.expect(*info);
        if (HasFailure()) ADD_FAILURE() << "in case: " << c.what;
    }
}

TEST_F(X11WindowSystemOddValuesTest, OddDesktopAndWorkAreaValues) {
    pretendWindowManager({});
    X11WindowSystem system;
    ASSERT_TRUE(system.available());
    const Rect monitor{0, 0, 1280, 800};

    struct Case {
        const char* what;
        std::optional<std::vector<long>> count, current, workarea;
        std::optional<int> expectedCount, expectedCurrent;
        std::optional<Rect> expectedFrame;
    };
    const Case cases[] = {
        {"nothing said", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, monitor},
        {"no desktops", std::vector<long>{0}, std::vector<long>{0}, std::nullopt, std::nullopt, 0, monitor},
        {"absurdly many", std::vector<long>{100000}, std::vector<long>{99999}, std::nullopt, std::nullopt,
         std::nullopt, monitor},
        {"work area of the first desktop", std::vector<long>{2}, std::vector<long>{0},
         std::vector<long>{0, 30, 1280, 770, 0, 0, 1280, 800}, 2, 0, Rect{0, 30, 1280, 770}},
        {"work area of the second desktop", std::vector<long>{2}, std::vector<long>{1},
         std::vector<long>{0, 30, 1280, 770, 50, 0, 1230, 800}, 2, 1, Rect{50, 0, 1230, 800}},
        {"work area shorter than the desktop needs", std::vector<long>{2}, std::vector<long>{1},
         std::vector<long>{0, 30, 1280, 770}, 2, 1, monitor},
        {"work area beside the monitor", std::vector<long>{1}, std::vector<long>{0},
         std::vector<long>{2000, 0, 100, 100}, 1, 0, std::nullopt},
        {"work area at negative coordinates", std::vector<long>{1}, std::vector<long>{0},
         std::vector<long>{-100, -100, 600, 400}, 1, 0, Rect{0, 0, 500, 300}},
    };
    for (const Case& c : cases) {
        x.setRootProperty("_NET_NUMBER_OF_DESKTOPS", "CARDINAL", c.count);
        x.setRootProperty("_NET_CURRENT_DESKTOP", "CARDINAL", c.current);
        x.setRootProperty("_NET_WORKAREA", "CARDINAL", c.workarea);
        EXPECT_EQ(system.desktopCount(), c.expectedCount) << c.what;
        EXPECT_EQ(system.currentDesktop(), c.expectedCurrent) << c.what;
        EXPECT_EQ(system.visibleFrame(monitor), c.expectedFrame) << c.what;
    }
    x.setRootProperty("_NET_SHOWING_DESKTOP", "CARDINAL", std::vector<long>{1});
    EXPECT_EQ(system.showingDesktop(), true);
    x.setRootProperty("_NET_SHOWING_DESKTOP", "ATOM", std::vector<long>{1});
    EXPECT_EQ(system.showingDesktop(), std::nullopt);
}

TEST_F(X11WindowSystemOddValuesTest, FramesAreInGlobalPointsFromTheMainDisplay) {
    setTwoMonitorsPrimaryOnTheRight();
    ManagedWindowSpec spec;
    spec.area = {700, 100, 120, 80};
    XManagedWindow w(spec);
    ASSERT_FALSE(w.error()) << *w.error();
    pretendWindowManager({w.window()});
    x.setRootProperty("_NET_WORKAREA", "CARDINAL", std::vector<long>{0, 30, 1280, 770});
    auto displays = std::make_shared<X11Displays>();
    ASSERT_EQ(displays->activeDisplays().size(), 2u);
    X11WindowSystem system(displays);

    EXPECT_EQ(find(system, w.window())->frame, (Rect{60, 100, 120, 80}));
    EXPECT_EQ(system.visibleFrame({-640, 0, 640, 800}), (Rect{-640, 30, 640, 770}));
}

}  // namespace
}  // namespace tavlin
