#include <gtest/gtest.h>

#include <memory>

#include "TavlinMac/injection/injection_engine.h"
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

// With no window level (a bare display: no window manager, no accessibility tree) no control finds a
// window, and nothing is typed into the focused X client: a close shortcut there would delete a word
// in a terminal.
class BareWindowControlTest : public XDisplayTest {};

TEST_F(BareWindowControlTest, NoControlFindsAWindowAndNothingIsTyped) {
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

    for (const WindowControlAction action :
         {WindowControlAction::close, WindowControlAction::minimize, WindowControlAction::fullwin}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        const SystemActionOutcome outcome = actions->windowControl(action);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, std::optional<std::string>("no-window"));
    }

    // A marker key after them: the client sees it and nothing before it.
    engine.keyCombo("x", 1);
    engine.waitUntilIdle();
    const auto events = client.waitForEvents(2);
    std::vector<XInputRecord> presses;
    for (const auto& e : events) {
        if (e.kind == XInputRecord::Kind::keyPress) presses.push_back(e);
    }
    ASSERT_EQ(presses.size(), 1u) << ::testing::PrintToString(client.lines());
    EXPECT_EQ(presses[0].keysym, static_cast<unsigned long>(XK_x));
}

}  // namespace
}  // namespace tavlin
