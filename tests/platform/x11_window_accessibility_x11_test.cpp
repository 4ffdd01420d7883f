// The window level of the accessibility tree over odd property values, on the bare test display: the
// test keeps the window manager's root properties itself, so nothing applies a request.
#include <gtest/gtest.h>

#include "platform/x11/x11_window_accessibility.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_managed_window.h"

namespace tavlin {
namespace {

constexpr int32_t appPID = 1000021;

class X11WindowAccessibilityTest : public XDisplayTest {
  protected:
    void TearDown() override {
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_CURRENT_DESKTOP"})
            x.setRootProperty(name, "CARDINAL", std::nullopt);
        XDisplayTest::TearDown();
    }

    static ManagedWindowSpec spec(int32_t pid, std::string title = {}) {
        ManagedWindowSpec s;
        s.area = {10, 10, 300, 200};
        s.pid = pid;
        s.title = std::move(title);
        return s;
    }
    // A window that says a window manager runs, as one would.
    void standInWindowManager(XManagedWindow& check) {
        check.setRawProperty("_NET_SUPPORTING_WM_CHECK", "WINDOW", std::vector<long>{long(check.window())});
        x.setRootProperty("_NET_SUPPORTING_WM_CHECK", "WINDOW", std::vector<long>{long(check.window())});
    }
    void listBottomToTop(const std::vector<long>& windows) {
        x.setRootProperty("_NET_CLIENT_LIST_STACKING", "WINDOW", windows);
    }
    AccessibilityElement element(const XManagedWindow& window, int32_t pid = appPID) {
        return *X11WindowAccessibility::windowElement(pid, window.window());
    }
};

TEST_F(X11WindowAccessibilityTest, WithoutAWindowManagerNothingIsTrustedOrRead) {
    XManagedWindow window(spec(appPID, "Lonely"));
    ASSERT_FALSE(window.error()) << *window.error();
    listBottomToTop({long(window.window())});
    X11WindowAccessibility ax;
    EXPECT_FALSE(ax.isTrusted());
    EXPECT_FALSE(ax.attribute(element(window), "AXTitle"));
    EXPECT_FALSE(ax.attribute(*ax.applicationElement(appPID), "AXWindows"));
    EXPECT_FALSE(ax.isAttributeSettable(element(window), "AXPosition"));
    EXPECT_TRUE(ax.actionNames(element(window)).empty());
}

TEST_F(X11WindowAccessibilityTest, OddPropertiesReadAsAbsentOrAsNotSaid) {
    XManagedWindow check(spec(0));
    XManagedWindow plain(spec(appPID, "Plain"));
    XManagedWindow legacy(spec(appPID));
    XManagedWindow textPID(spec(0, "Text pid"));
    XManagedWindow restricted(spec(appPID, "Restricted"));
    XManagedWindow oddAllowed(spec(appPID, "Odd allowed"));
    XManagedWindow dock(spec(appPID, "Dock"));
    XManagedWindow elsewhere(spec(appPID, "Elsewhere"));
    XManagedWindow sticky(spec(appPID, "Sticky"));
    std::optional<XManagedWindow> gone(std::in_place, spec(appPID, "Gone"));
    for (auto* w : {&check, &plain, &legacy, &textPID, &restricted, &oddAllowed, &dock, &elsewhere, &sticky, &*gone})
        ASSERT_FALSE(w->error()) << *w->error();
    standInWindowManager(check);
    legacy.setRawProperty("WM_NAME", "STRING", std::string("Legacy name"));
    textPID.setRawProperty("_NET_WM_PID", "STRING", std::string("1000021"));
    restricted.setAtoms("_NET_WM_ALLOWED_ACTIONS", {"_NET_WM_ACTION_MOVE"});
    oddAllowed.setRawProperty("_NET_WM_ALLOWED_ACTIONS", "CARDINAL", std::vector<long>{1, 2});
    plain.setRawProperty("_NET_WM_STATE", "ATOM", std::vector<long>{0x7FFFFFF, 0});
    plain.setRawProperty("_NET_FRAME_EXTENTS", "CARDINAL", std::vector<long>{0x7FFFFFF, 0, 0, 0});
    dock.setAtoms("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    x.setRootProperty("_NET_CURRENT_DESKTOP", "CARDINAL", std::vector<long>{0});
    elsewhere.setRawProperty("_NET_WM_DESKTOP", "CARDINAL", std::vector<long>{3});
    sticky.setRawProperty("_NET_WM_DESKTOP", "CARDINAL", std::vector<long>{0xFFFFFFFF});
    const uint32_t goneID = gone->window();
    listBottomToTop({long(sticky.window()), long(elsewhere.window()), long(dock.window()),
                     long(oddAllowed.window()), long(restricted.window()), long(textPID.window()),
                     long(legacy.window()), long(plain.window()), long(goneID)});
    gone.reset();

    X11WindowAccessibility ax;
    ASSERT_TRUE(ax.isTrusted());
    const auto app = *ax.applicationElement(appPID);
    const auto windows = std::get<std::vector<AccessibilityElement>>(*ax.attribute(app, "AXWindows"));
    EXPECT_EQ(windows, (std::vector<AccessibilityElement>{element(plain), element(legacy), element(restricted),
                                                          element(oddAllowed), element(sticky)}))
        << "front to back; the dock, the window on another desktop, a gone window and one whose pid is "
           "text are left out";
    EXPECT_EQ(ax.stringAttribute(element(legacy), "AXTitle"), "Legacy name");
    EXPECT_EQ(ax.stringAttribute(element(restricted), "AXTitle"), "Restricted");
    EXPECT_FALSE(ax.attribute(element(textPID), "AXTitle"));
    EXPECT_FALSE(ax.attribute(*X11WindowAccessibility::windowElement(appPID, goneID), "AXRole"));
    EXPECT_EQ(ax.attribute(element(plain), "AXMinimized"), AccessibilityValue(false)) << "unknown states";
    EXPECT_EQ(ax.attribute(element(plain), "AXSize"), AccessibilityValue(Size{300, 200}))
        << "absurd extents count as none";

    struct Settable {
        const XManagedWindow* window;
        bool position, size, closes;
    };
    for (const Settable& s : {Settable{&plain, true, true, true}, Settable{&restricted, true, false, false},
                              Settable{&oddAllowed, true, true, true}}) {
        const auto e = element(*s.window);
        EXPECT_EQ(ax.isAttributeSettable(e, "AXPosition"), s.position) << s.window->window();
        EXPECT_EQ(ax.isAttributeSettable(e, "AXSize"), s.size) << s.window->window();
        EXPECT_EQ(ax.elementAttribute(e, "AXCloseButton").has_value(), s.closes) << s.window->window();
    }
    EXPECT_FALSE(ax.setAttribute(element(restricted), "AXSize", Size{400, 300}));

    // Nothing applies requests here: a write gives up after its element's time-out and says so.
    ax.setMessagingTimeout(element(plain), 0.05);
    EXPECT_FALSE(ax.setAttribute(element(plain), "AXPosition", Point{50, 60}));
    EXPECT_FALSE(ax.setAttribute(element(plain), "AXFullScreen", true));
    EXPECT_EQ(ax.attribute(element(plain), "AXPosition"), AccessibilityValue(Point{10, 10}));
    EXPECT_TRUE(ax.setAttribute(element(plain), "AXPosition", Point{10, 10})) << "already there";
}

TEST_F(X11WindowAccessibilityTest, ElementIdsThatNameNothingReadAsNothing) {
    XManagedWindow check(spec(0));
    XManagedWindow window(spec(appPID, "Window"));
    for (auto* w : {&check, &window}) ASSERT_FALSE(w->error()) << *w->error();
    standInWindowManager(check);
    X11WindowAccessibility ax;
    ASSERT_TRUE(ax.isTrusted());

    for (int32_t pid : {0, -5, 0x7FFFFFFF}) EXPECT_FALSE(ax.applicationElement(pid)) << pid;
    EXPECT_FALSE(X11WindowAccessibility::windowElement(appPID, 0));
    const auto real = element(window);
    EXPECT_EQ(ax.pid(real), appPID);
    EXPECT_EQ(ax.pid(*ax.applicationElement(appPID)), appPID);
    EXPECT_NE(real, element(window, appPID + 1)) << "the pid is part of the id";

    const uint64_t windowBits = real.id & ((uint64_t(1) << 29) - 1);
    const uint64_t pidBits = real.id & (((uint64_t(1) << 29) - 1) << 29);
    const uint64_t forged[] = {0, windowBits, pidBits | windowBits | uint64_t(7) << 61,
                               pidBits | uint64_t(2) << 61, pidBits | windowBits | uint64_t(5) << 58 | uint64_t(3) << 61,
                               pidBits | windowBits | uint64_t(1) << 61};
    for (uint64_t id : forged) {
        const AccessibilityElement e{id};
        EXPECT_FALSE(ax.pid(e)) << std::hex << id;
        EXPECT_FALSE(ax.attribute(e, "AXRole")) << std::hex << id;
        EXPECT_FALSE(ax.isAttributeSettable(e, "AXPosition")) << std::hex << id;
        EXPECT_FALSE(ax.setAttribute(e, "AXFrontmost", true)) << std::hex << id;
        EXPECT_TRUE(ax.actionNames(e).empty()) << std::hex << id;
        EXPECT_FALSE(ax.performAction(e, "AXPress")) << std::hex << id;
    }
    // A window that now names another process is no longer this one's.
    window.setRawProperty("_NET_WM_PID", "CARDINAL", std::vector<long>{appPID + 1});
    EXPECT_FALSE(ax.attribute(real, "AXTitle"));
    EXPECT_EQ(ax.stringAttribute(element(window, appPID + 1), "AXTitle"), "Window");
}

TEST_F(X11WindowAccessibilityTest, AttributesAskedTogetherAnswerEachAsItsOwnReadWould) {
    XManagedWindow check(spec(0));
    XManagedWindow main(spec(appPID, "Main"));
    ManagedWindowSpec sheetSpec = spec(appPID, "Save?");
    sheetSpec.area = {40, 50, 320, 180};
    sheetSpec.transientFor = main.window();
    sheetSpec.minSize = sheetSpec.maxSize = Size{320, 180};
    XManagedWindow sheet(sheetSpec);
    for (auto* w : {&check, &main, &sheet}) ASSERT_FALSE(w->error()) << *w->error();
    standInWindowManager(check);
    sheet.setAtoms("_NET_WM_STATE", {"_NET_WM_STATE_FULLSCREEN"});
    listBottomToTop({long(main.window()), long(sheet.window())});
    x.setActiveWindow(main.window());
    X11WindowAccessibility ax;
    ASSERT_TRUE(ax.isTrusted());

    using Values = std::vector<std::optional<AccessibilityValue>>;
    const auto close = ax.elementAttribute(element(sheet), "AXCloseButton");
    ASSERT_TRUE(close);
    const std::pair<std::string, std::optional<AccessibilityValue>> expected[] = {
        {"AXRole", std::string("AXWindow")},
        {"AXSubrole", std::string("AXDialog")},
        {"AXTitle", std::string("Save?")},
        {"AXPosition", Point{40, 50}},
        {"AXSize", Size{320, 180}},
        {"AXMinimized", false},
        {"AXFullScreen", true},
        {"AXFocused", false},
        {"AXMain", false},
        {"AXZoomButton", std::nullopt},  // a fixed size cannot zoom
        {"AXCloseButton", *close},
        {"AXChildren", std::nullopt},
    };
    std::vector<std::string> names;
    Values sheetValues;
    for (const auto& [name, value] : expected) {
        names.push_back(name);
        sheetValues.push_back(value);
    }
    EXPECT_EQ(ax.attributes(element(sheet), names), sheetValues);
    EXPECT_EQ(ax.attributes(element(main), {"AXSubrole", "AXFocused", "AXMain", "AXFullScreen"}),
              (Values{std::string("AXStandardWindow"), true, true, false}));
    EXPECT_EQ(ax.attributes(element(sheet, appPID + 1), names), Values(names.size()))
        << "the window of another process answers nothing";
    EXPECT_EQ(ax.attributes(element(sheet), {}), Values{});

    const auto app = *ax.applicationElement(appPID);
    EXPECT_EQ(ax.attributes(
                  app, {"AXRole", "AXFocusedWindow", "AXWindows", "AXMainWindow", "AXFrontmost", "AXTitle"}),
              (Values{std::string("AXApplication"), element(main),
                      std::vector<AccessibilityElement>{element(sheet), element(main)}, element(main), true,
                      std::nullopt}));
    const auto button = ax.attributes(*close, {"AXRole", "AXSubrole", "AXEnabled"});
    EXPECT_EQ(button, (Values{std::string("AXButton"), std::string("AXCloseButton"), true}));
}

}  // namespace
}  // namespace tavlin
