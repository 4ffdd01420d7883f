#include <gtest/gtest.h>

#include <memory>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/windows/window_actions.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_keyboard_layout.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace tavlin {
namespace {

// With no window level (a bare display: no window manager, no accessibility tree), closing reaches
// the focused X client as the close shortcut, and nothing else is typed into it.
class BareWindowControlTest : public XDisplayTest {};

TEST_F(BareWindowControlTest, CloseIsTheShortcutAndMinimiseTypesNothing) {
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();

    auto displays = std::make_shared<X11Displays>();
    InjectionEngine::Dependencies deps;
    deps.poster = std::make_shared<X11EventPoster>(displays);
    deps.displays = displays;
    deps.keyboardLayout = std::make_shared<X11KeyboardLayout>();
    auto context = std::make_shared<WindowActionContext>();
    auto actions = std::make_shared<WindowActions>(context);
    InjectionEngine engine(false, deps);
    actions->attach(&engine);

    const SystemActionOutcome minimise = actions->windowControl(WindowControlAction::minimize);
    EXPECT_FALSE(minimise.ok);
    EXPECT_EQ(minimise.error, std::optional<std::string>("no-window"));
    EXPECT_FALSE(actions->windowControl(WindowControlAction::fullwin).ok);

    const SystemActionOutcome close = actions->windowControl(WindowControlAction::close);
    EXPECT_TRUE(close.ok);
    EXPECT_EQ(close.message, std::optional<std::string>("key-fallback"));
    engine.waitUntilIdle();

    const auto events = client.waitForEvents(4);
    std::vector<XInputRecord> presses;
    for (const auto& e : events) {
        if (e.kind == XInputRecord::Kind::keyPress) presses.push_back(e);
    }
    ASSERT_EQ(presses.size(), 2u) << ::testing::PrintToString(client.lines());
    EXPECT_TRUE(presses[0].keysym == XK_Control_L || presses[0].keysym == XK_Control_R);
    EXPECT_EQ(presses[1].keysym, static_cast<unsigned long>(XK_w));
    EXPECT_TRUE(presses[1].state & ControlMask);
}

}  // namespace
}  // namespace tavlin
