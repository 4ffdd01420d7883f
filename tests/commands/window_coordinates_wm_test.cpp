// The window drag and resize words with a delta that is no finite number, through the command route,
// the window actions and the program's engine to a window on a real window manager (openbox): the
// whole delta is dropped, so a delta of known size that follows leaves the window where it alone
// puts it; text that is no number is the word's default, 0.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/commands/injection_command_engine.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/services/engine_hooks.h"
#include "TavlinMac/windows/window_actions.h"
#include "TavlinMac/windows/window_grab.h"
#include "TavlinMac/windows/window_services.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_workspace.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/main_loop_thread.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_managed_window.h"
#include "tests/support/x11/x_wm_test.h"

namespace tavlin {
namespace {

constexpr int32_t editorPID = 1300001;

class WindowCoordinatesWMTest : public XWindowManagerTest {
  protected:
    void SetUp() override {
        XWindowManagerTest::SetUp();
        if (HasFatalFailure()) return;
        mainLoop.emplace();
        const auto& loop = mainLoop->loop();
        auto displays = std::make_shared<X11Displays>();
        auto windowSystem = std::make_shared<X11WindowSystem>(displays);
        auto workspace = std::make_shared<X11Workspace>(loop);
        auto ax = std::make_shared<X11WindowAccessibility>(displays, loop);
        ASSERT_TRUE(ax->isTrusted()) << "openbox answers _NET_SUPPORTING_WM_CHECK";
        auto windowContext = std::make_shared<WindowActionContext>();
        windowContext->services = makeWindowServices(windowSystem, ax, workspace, displays);
        windowContext->ownBundleID = "org.example.Tavlin";
        actions = std::make_shared<WindowActions>(windowContext);
        InjectionEngine::Dependencies deps;
        deps.accessibility = ax;
        deps.workspace = workspace;
        deps.displays = displays;
        deps.mainThread = loop;
        deps.poster = std::make_shared<FakeEventPoster>();
        deps.hooks.windowMedia = std::make_shared<SplitWindowMediaHandler>(actions->grab(), nullptr);
        engine = std::make_shared<InjectionEngine>(false, deps);
        actions->attach(engine.get());
        context.engine = makeInjectionCommandEngine(engine, nullptr);
        context.systemInterface = actions;
    }

    void TearDown() override {
        if (engine) engine->waitUntilIdle();
        engine.reset();
        actions.reset();
        mainLoop.reset();
        XWindowManagerTest::TearDown();
    }

    HTTPResponse command(QueryItems query) {
        return commandAnswer(context, commandRequest("GET", std::move(query)));
    }

    // The moves and resizes the grab has taken have all reached the window manager.
    void settled(XManagedWindow& window) {
        engine->waitUntilIdle();
        ASSERT_TRUE(waitUntil([&] {
            const ResizeCoalesceState state = actions->grab()->coalesceState();
            return !state.workerActive && state.rect == window.serverFrame();
        }));
    }

    std::optional<MainLoopThread> mainLoop;
    std::shared_ptr<WindowActions> actions;
    std::shared_ptr<InjectionEngine> engine;
    CommandContext context;
};

TEST_F(WindowCoordinatesWMTest, ADeltaThatIsNoFiniteNumberIsDroppedAndOneWithNoNumberIsZero) {
    XManagedWindow draft(managedWindowSpec(editorPID, {300, 250, 400, 300}, "Draft"));
    ASSERT_FALSE(draft.error()) << *draft.error();
    ASSERT_TRUE(activateAndWait(draft.window()));
    struct Case {
        const char* name;
        QueryItems query;
        // The change of the frame after this word and the following known one.
        int dx, dy, dw, dh;
    };
    // Each is followed by a drag of (12, 5) or a resize of (20, 10), the one of its own kind.
    const std::vector<Case> cases = {
        {"drag nan", {{"c", "winact"}, {"dx", "nan"}, {"dy", "40"}}, 12, 5, 0, 0},
        {"drag inf", {{"c", "winact"}, {"dx", "40"}, {"dy", "inf"}}, 12, 5, 0, 0},
        {"drag 1e400", {{"c", "winact"}, {"dx", "-1e400"}, {"dy", "40"}}, 12, 5, 0, 0},
        {"drag abc", {{"c", "winact"}, {"dx", "abc"}, {"dy", "40"}}, 12, 45, 0, 0},
        {"drag 0x10 and absent", {{"c", "winact"}, {"dx", "0x10"}}, 12, 5, 0, 0},
        {"resize nan", {{"c", "winresize"}, {"dw", "nan"}, {"dh", "30"}}, 0, 0, 20, 10},
        {"resize 1e400", {{"c", "winresize"}, {"dw", "30"}, {"dh", "1e400"}}, 0, 0, 20, 10},
        {"resize abc", {{"c", "winresize"}, {"dw", "abc"}, {"dh", "30"}}, 0, 0, 20, 40},
        {"resize absent", {{"c", "winresize"}, {"dh", "30"}}, 0, 0, 20, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(command({{"c", "winbegin"}}).statusCode, 200);
        settled(draft);
        const Rect start = draft.serverFrame();
        const HTTPResponse answer = command(c.query);
        EXPECT_EQ(answer.statusCode, 200);
        EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "{\"ok\":true}");
        const bool resize = std::string(c.query.at("c")) == "winresize";
        if (resize) {
            command({{"c", "winresize"}, {"dw", "20"}, {"dh", "10"}});
        } else {
            command({{"c", "winact"}, {"dx", "12"}, {"dy", "5"}});
        }
        settled(draft);
        const Rect expected{start.x + c.dx, start.y + c.dy, start.width + c.dw, start.height + c.dh};
        EXPECT_TRUE(waitUntil([&] { return draft.serverFrame() == expected; }));
        EXPECT_EQ(draft.serverFrame(), expected);
        command({{"c", "winend"}});
    }
}

}  // namespace
}  // namespace tavlin
