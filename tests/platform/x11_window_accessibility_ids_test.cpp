// The element ids of the X11 window level: what they encode, and that no id the phone sends back
// decodes unless encode could have made it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_window_accessibility_ids.h"

namespace tavlin {
namespace {

using namespace x11::ax;

constexpr uint64_t kindAt(uint64_t kind) {
    return kind << 61;
}
constexpr uint64_t buttonAt(uint64_t button) {
    return button << 58;
}
constexpr uint64_t pidAt(uint64_t pid) {
    return pid << 29;
}

TEST(X11WindowAccessibilityIDs, EachElementDecodesToWhatMadeIt) {
    struct Case {
        Kind kind;
        int32_t pid;
        ::Window window;
        Button button;
        uint64_t id;
    };
    const Case cases[] = {
        {Kind::application, 1, 0, Button::none, kindAt(1) | pidAt(1)},
        {Kind::window, 1, 1, Button::none, kindAt(2) | pidAt(1) | 1},
        {Kind::button, 4242, 0x1A00007, Button::close, kindAt(3) | buttonAt(1) | pidAt(4242) | 0x1A00007},
        {Kind::button, 4242, 0x1A00007, Button::minimize, kindAt(3) | buttonAt(2) | pidAt(4242) | 0x1A00007},
        {Kind::button, 4242, 0x1A00007, Button::zoom, kindAt(3) | buttonAt(3) | pidAt(4242) | 0x1A00007},
        {Kind::button, 4242, 0x1A00007, Button::fullScreen,
         kindAt(3) | buttonAt(4) | pidAt(4242) | 0x1A00007},
        // The largest numbers that fit stay apart.
        {Kind::window, int32_t(pidMask), windowMask, Button::none, kindAt(2) | pidAt(pidMask) | windowMask},
        {Kind::application, int32_t(pidMask), 0, Button::none, kindAt(1) | pidAt(pidMask)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(encodable(c.pid, c.window));
        EXPECT_EQ(encode(c.kind, c.pid, c.window, c.button), c.id);
        const auto d = decode(AccessibilityElement{c.id});
        ASSERT_TRUE(d);
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_EQ(d->pid, c.pid);
        EXPECT_EQ(d->window, c.window);
        EXPECT_EQ(d->button, c.button);
    }
}

TEST(X11WindowAccessibilityIDs, IdsEncodeCouldNotMakeDoNotDecode) {
    const uint64_t window = 0x1A00007, pid = pidAt(4242);
    const uint64_t ids[] = {
        0,
        kindAt(2) | window,                      // no process
        kindAt(1) | pid | window,                // an application with a window
        kindAt(1) | buttonAt(1) | pid,           // an application with a button
        kindAt(2) | pid,                         // a window without one
        kindAt(2) | buttonAt(1) | pid | window,  // a window with a button
        kindAt(3) | pid | window,                // a button of no kind
        kindAt(3) | buttonAt(1) | pid,           // a button of no window
        kindAt(3) | buttonAt(5) | pid | window,  // button kinds past the last
        kindAt(3) | buttonAt(7) | pid | window,
        kindAt(0) | pid | window,  // element kinds outside the three
        kindAt(4) | pid | window,
        kindAt(7) | buttonAt(1) | pid | window,
        ~uint64_t(0),
    };
    for (uint64_t id : ids) EXPECT_FALSE(decode(AccessibilityElement{id})) << std::hex << id;
}

TEST(X11WindowAccessibilityIDs, OnlyNumbersThatFitAreEncodable) {
    EXPECT_TRUE(encodable(1, 0));
    EXPECT_FALSE(encodable(0, 1));
    EXPECT_FALSE(encodable(-1, 1));
    EXPECT_FALSE(encodable(int32_t(pidMask + 1), 1));
    EXPECT_FALSE(encodable(1, windowMask + 1));
    // The public class says the same, and names no window 0.
    EXPECT_FALSE(X11WindowAccessibility::windowElement(1, 0));
    EXPECT_FALSE(X11WindowAccessibility::windowElement(0, 7));
    EXPECT_FALSE(X11WindowAccessibility::windowElement(1, uint32_t(windowMask + 1)));
    EXPECT_EQ(X11WindowAccessibility::windowElement(4242, 7),
              (AccessibilityElement{kindAt(2) | pidAt(4242) | 7}));
}

TEST(X11WindowAccessibilityIDs, ButtonsAreNamedByTheirSubroles) {
    for (Button b : {Button::close, Button::minimize, Button::zoom, Button::fullScreen})
        EXPECT_EQ(buttonNamed(buttonName(b)), b) << buttonName(b);
    EXPECT_STREQ(buttonName(Button::close), "AXCloseButton");
    EXPECT_STREQ(buttonName(Button::fullScreen), "AXFullScreenButton");
    for (const char* other : {"", "AXButton", "AXRole", "axclosebutton"})
        EXPECT_FALSE(buttonNamed(other)) << other;
}

}  // namespace
}  // namespace tavlin
