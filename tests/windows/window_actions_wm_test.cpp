// The window actions and the rail on a real window manager (openbox): the engine, the window system,
// the workspace and the window level of the accessibility tree wired as the program wires them, with
// windows of made-up applications. Every check waits on the window manager's own state. The phone's
// tests reach the engine through a server on loopback with the program's routes in front of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/apps/app_catalogue_routes.h"
#include "TavlinMac/media/speaker/speaker_route.h"
#include "TavlinMac/overlays/eyedropper_route.h"
#include "TavlinMac/overlays/presenter_notes_route.h"
#include "TavlinMac/overlays/shield_route.h"
#include "TavlinMac/probes/editable_route.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/sensory_route.h"
#include "TavlinMac/windows/rail_snapshot.h"
#include "TavlinMac/windows/window_actions.h"
#include "TavlinMac/windows/window_geometry.h"
#include "TavlinMac/windows/window_rail_navigator.h"
#include "TavlinMac/windows/window_routes.h"
#include "TavlinMac/windows/window_services.h"
#include "base/clock.h"
#include "kit/packet.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_workspace.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/main_loop_thread.h"
#include "tests/support/phone_link.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_managed_window.h"
#include "tests/support/x11/x_wm_test.h"

namespace tavlin {
namespace {

constexpr int32_t editorPID = 1200001;
constexpr int32_t viewerPID = 1200002;
constexpr int32_t panelPID = 1200003;
// The dock across the top of the screen reserves this many points.
constexpr long dockHeight = 30;

class WindowActionsWMTest : public XWindowManagerTest {
  protected:
    void SetUp() override {
        XWindowManagerTest::SetUp();
        if (HasFatalFailure()) return;
        mainLoop.emplace();
        const auto& loop = mainLoop->loop();
        displays = std::make_shared<X11Displays>();
        windowSystem = std::make_shared<X11WindowSystem>(displays);
        workspace = std::make_shared<X11Workspace>(loop);
        ax = std::make_shared<X11WindowAccessibility>(displays, loop);
        ASSERT_TRUE(ax->isTrusted()) << "openbox answers _NET_SUPPORTING_WM_CHECK";

        context = std::make_shared<WindowActionContext>();
        context->services = makeWindowServices(windowSystem, ax, workspace, displays);
        context->ownBundleID = "org.example.Tavlin";
        actions = std::make_shared<WindowActions>(context);
        rail = std::make_shared<WindowRailNavigator>(context);
        InjectionEngine::Dependencies deps;
        deps.accessibility = ax;
        deps.workspace = workspace;
        deps.displays = displays;
        deps.mainThread = loop;
        deps.poster = poster;
        deps.clock = clock;
        deps.hooks.windowRail = rail;
        deps.hooks.windowMedia = std::make_shared<SplitWindowMediaHandler>(actions->grab(), nullptr);
        engine = std::make_shared<InjectionEngine>(false, deps);
        actions->attach(engine.get());
    }
    void TearDown() override {
        link.stop();
        if (engine) engine->waitUntilIdle();
        engine.reset();
        rail.reset();
        actions.reset();
        mainLoop.reset();
        ax.reset();
        workspace.reset();
        windowSystem.reset();
        XWindowManagerTest::TearDown();
    }

    static ManagedWindowSpec spec(int32_t pid, Rect area, std::string title, std::string type = {}) {
        return managedWindowSpec(pid, area, std::move(title), std::move(type));
    }
    AccessibilityElement element(int32_t pid, const XManagedWindow& window) {
        return *X11WindowAccessibility::windowElement(pid, window.window());
    }
    Rect workArea() {
        const auto main = displays->mainDisplay();
        return main ? windowSystem->visibleFrame(main->bounds).value_or(Rect{}) : Rect{};
    }
    // Makes the window the active one, so its application is the front one.
    bool frontAndFocused(const XManagedWindow& window) { return activateAndWait(window.window()); }
    void idle() { engine->waitUntilIdle(); }
    // Whether the window is listed among those on screen.
    bool shown(const XManagedWindow& window) {
        const auto list = windowSystem->windowList(true, true);
        return std::any_of(list.begin(), list.end(),
                           [&](const WindowInfo& info) { return info.windowID == window.window(); });
    }
    std::optional<bool> flag(AccessibilityElement e, const char* name) {
        const auto value = ax->attribute(e, name);
        if (!value) return std::nullopt;
        return std::get<bool>(*value);
    }
    // Waits for the frame to settle on `expected`, so a failure shows where it stopped.
    void expectFrame(XManagedWindow& window, const Rect& expected, const std::string& what) {
        waitUntil([&] { return window.serverFrame() == expected; });
        EXPECT_EQ(window.serverFrame(), expected) << what;
    }

    // A paired phone with the program's routes in front of the engine, its request connection open;
    // none (and the test failed) when it cannot be had.
    SimulatedPhone* connectPhone() {
        if (const auto started = link.start(engine, "phone-wm"); !started) {
            ADD_FAILURE() << started.message();
            return nullptr;
        }
        ApiRouter::Services routes;
        routes.server = link.server;
        addFeatureRoutes(routes, makeFeatureContext(link.server));
        addInlineRoutes(routes, makeInlineRouteContext(link.server));
        installApiRouter(*link.server, std::make_shared<ApiRouter>(std::move(routes)));
        if (!link.phone->connect(link.server->tcpPort())) {
            ADD_FAILURE() << "the phone did not connect";
            return nullptr;
        }
        return link.phone.get();
    }

    // The engine's clock; the system's unless a test moves it by hand.
    std::shared_ptr<Clock> clock = Clock::system();
    std::optional<MainLoopThread> mainLoop;
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<X11WindowSystem> windowSystem;
    std::shared_ptr<X11Workspace> workspace;
    std::shared_ptr<X11WindowAccessibility> ax;
    // Whatever the engine would type; the window actions here type nothing.
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>();
    std::shared_ptr<WindowActionContext> context;
    std::shared_ptr<WindowActions> actions;
    std::shared_ptr<WindowRailNavigator> rail;
    std::shared_ptr<InjectionEngine> engine;
    PhoneLink link;
};

ManagedWindowSpec topDock() {
    ManagedWindowSpec dock = managedWindowSpec(panelPID, {0, 0, 1280, dockHeight}, "Panel", "DOCK");
    dock.strut = std::array<long, 4>{0, 0, dockHeight, 0};
    return dock;
}

TEST_F(WindowActionsWMTest, TileModesFillThePlanOverTheWorkAreaAndZoomRestores) {
    const Rect screen = displays->mainDisplay()->bounds;
    XManagedWindow dock(topDock());
    XManagedWindow draft(spec(editorPID, {200, 200, 400, 300}, "Draft"));
    for (auto* w : {&dock, &draft}) ASSERT_FALSE(w->error()) << *w->error();
    ASSERT_TRUE(waitUntil([&] { return workArea().y == screen.y + dockHeight; })) << "the strut shrinks it";
    const Rect area = workArea();
    EXPECT_EQ(area, (Rect{screen.x, screen.y + dockHeight, screen.width, screen.height - dockHeight}));
    ASSERT_TRUE(frontAndFocused(draft));

    const Rect original = draft.serverFrame();
    for (const char* mode : {"left", "right", "center", "maximize"}) {
        const Rect expected = planTile(mode, std::nullopt, area, draft.serverFrame()).rect;
        const SystemActionOutcome outcome = actions->windowTile(mode);
        EXPECT_TRUE(outcome.ok) << mode << " " << outcome.error.value_or("");
        expectFrame(draft, expected, mode);
    }

    // Back to a frame of its own, then filled and restored by the toggle.
    const auto draftEl = element(editorPID, draft);
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", Point{original.x, original.y}));
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXSize", Size{original.width, original.height}));
    expectFrame(draft, original, "set back");
    EXPECT_TRUE(actions->windowTile("zoom_toggle").ok);
    expectFrame(draft, area, "zoomed");
    EXPECT_EQ(actions->windowTile("zoom_toggle").message, std::optional<std::string>("restored"));
    expectFrame(draft, original, "restored");
}

TEST_F(WindowActionsWMTest, FixedAndFullScreenWindowsAreNotTiled) {
    ManagedWindowSpec fixedSpec = spec(editorPID, {200, 200, 300, 200}, "Fixed");
    fixedSpec.minSize = fixedSpec.maxSize = Size{300, 200};
    XManagedWindow fixed(fixedSpec);
    ASSERT_FALSE(fixed.error()) << *fixed.error();
    ASSERT_TRUE(frontAndFocused(fixed));
    const Rect area = workArea();
    const Rect before = fixed.serverFrame();
    // The window manager still moves it: only the size stays.
    EXPECT_TRUE(actions->windowTile("left").ok);
    expectFrame(fixed, (Rect{area.x, area.y, before.width, before.height}), "moved, not resized");

    // Neither movable nor resizable (its Motif hints offer closing only): nothing to do.
    fixed.setRawProperty("_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", std::vector<long>{1, 32, 0, 0, 0});
    const auto fixedEl = element(editorPID, fixed);
    ASSERT_TRUE(waitUntil([&] { return !ax->isAttributeSettable(fixedEl, "AXPosition"); }));
    const SystemActionOutcome refused = actions->windowTile("left");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, std::optional<std::string>("fixed"));

    XManagedWindow movie(spec(viewerPID, {100, 100, 480, 270}, "Movie"));
    ASSERT_FALSE(movie.error()) << *movie.error();
    ASSERT_TRUE(frontAndFocused(movie));
    const auto movieEl = element(viewerPID, movie);
    ASSERT_TRUE(ax->setAttribute(movieEl, "AXFullScreen", true));
    ASSERT_TRUE(waitUntil([&] { return flag(movieEl, "AXFullScreen") == true; }));
    const SystemActionOutcome left = actions->windowTile("left");
    EXPECT_FALSE(left.ok);
    EXPECT_EQ(left.error, std::optional<std::string>("fullscreen"));
    EXPECT_TRUE(actions->windowTile("zoom_toggle").ok) << "the toggle leaves full screen";
    EXPECT_TRUE(waitUntil([&] { return flag(movieEl, "AXFullScreen") == false; }));
    EXPECT_TRUE(poster->events().empty()) << "no shortcut is typed";
}

TEST_F(WindowActionsWMTest, GrabMovesBySummedDeltasResizesAndEnds) {
    XManagedWindow draft(spec(editorPID, {300, 250, 400, 300}, "Draft"));
    ASSERT_FALSE(draft.error()) << *draft.error();
    ASSERT_TRUE(frontAndFocused(draft));
    const auto draftEl = element(editorPID, draft);
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXSize", Size{300, 200}));
    expectFrame(draft, (Rect{draft.serverFrame().x, draft.serverFrame().y, 300, 200}), "outer size");
    const Rect start = draft.serverFrame();

    const WindowGrabOutcome begun = actions->winBegin();
    ASSERT_TRUE(begun.ok) << begun.errorCode.value_or("");
    for (const auto& [dx, dy] : std::vector<std::pair<double, double>>{{12, 5}, {8, -3}, {20, 10}}) {
        engine->winDrag(dx, dy, 1.0);
    }
    idle();
    expectFrame(draft, (Rect{start.x + 40, start.y + 12, 300, 200}), "moved by the sum");

    engine->winDrag(0, 0, 0.5);
    idle();
    expectFrame(draft, (Rect{start.x + 70, start.y + 32, 240, 160}), "pinched to the smallest size");

    engine->winDrag(0, -2000, 1.0);
    idle();
    const Rect area = workArea();
    ASSERT_TRUE(waitUntil([&] { return draft.serverFrame().y == area.y; }));
    EXPECT_EQ(draft.serverFrame().y, area.y) << "the top stays in the work area";

    EXPECT_TRUE(actions->winEnd().ok);
    const Rect ended = draft.serverFrame();
    engine->winDrag(50, 50, 1.0);
    engine->winDrag(0, 0, 2.0);
    actions->winResize(100, 100);
    idle();
    ASSERT_TRUE(waitUntil([&] { return !actions->grab()->coalesceState().workerActive; }));
    EXPECT_EQ(draft.serverFrame(), ended) << "deltas after the end change nothing";
}

TEST_F(WindowActionsWMTest, GrowthRefusedByAMaximumSizeIsReconciled) {
    ManagedWindowSpec capped = spec(editorPID, {200, 200, 300, 200}, "Capped");
    capped.maxSize = Size{300, 200};
    XManagedWindow window(capped);
    ASSERT_FALSE(window.error()) << *window.error();
    ASSERT_TRUE(frontAndFocused(window));
    const Rect before = window.serverFrame();
    ASSERT_TRUE(actions->winBegin().ok);
    actions->winResize(40, 0);
    idle();
    EXPECT_TRUE(waitUntil([&] {
        const ResizeCoalesceState state = actions->grab()->coalesceState();
        return !state.workerActive && state.rect == window.serverFrame();
    })) << "the session's frame is the one the window manager kept";
    EXPECT_EQ(actions->grab()->coalesceState().rect.width, before.width);
    EXPECT_EQ(window.serverFrame(), before);
    actions->winEnd();
}

TEST_F(WindowActionsWMTest, WindowControlClosesGracefullyMinimisesAndTogglesFullScreen) {
    ManagedWindowSpec keepsSpec = spec(editorPID, {100, 100, 400, 300}, "Unsaved");
    keepsSpec.honourDelete = false;
    XManagedWindow keeps(keepsSpec);
    ASSERT_FALSE(keeps.error()) << *keeps.error();
    ASSERT_TRUE(frontAndFocused(keeps));

    EXPECT_TRUE(actions->windowControl(WindowControlAction::close).ok);
    ASSERT_TRUE(keeps.waitForDeleteRequests(1)) << "the client is asked";
    EXPECT_FALSE(keeps.destroyed()) << "and may keep its window";
    const auto keepsEl = element(editorPID, keeps);

    const SystemActionOutcome full = actions->windowControl(WindowControlAction::fullwin);
    EXPECT_TRUE(full.ok);
    EXPECT_EQ(full.message, std::optional<std::string>("fullwin"));
    EXPECT_TRUE(waitUntil([&] { return flag(keepsEl, "AXFullScreen") == true; }));
    const SystemActionOutcome exit = actions->windowControl(WindowControlAction::fullwin);
    EXPECT_TRUE(exit.ok);
    EXPECT_EQ(exit.message, std::optional<std::string>("exitfull"));
    EXPECT_TRUE(waitUntil([&] { return flag(keepsEl, "AXFullScreen") == false; }));

    EXPECT_TRUE(actions->windowControl(WindowControlAction::minimize).ok);
    EXPECT_TRUE(waitUntil([&] { return flag(keepsEl, "AXMinimized") == true; }));
    EXPECT_TRUE(poster->events().empty()) << "no shortcut is typed";
}

TEST_F(WindowActionsWMTest, CloseAllAsksTheVisibleWindowsOfOtherProgramsOnly) {
    XManagedWindow dock(topDock());
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow notes(spec(editorPID, {80, 100, 400, 300}, "Notes"));
    XManagedWindow photo(spec(viewerPID, {500, 80, 360, 240}, "photo.png"));
    XManagedWindow away(spec(viewerPID, {500, 300, 360, 240}, "away.png"));
    XManagedWindow own(spec(static_cast<int32_t>(::getpid()), {300, 400, 300, 200}, "Tavlin"));
    std::vector<XManagedWindow*> all{&dock, &draft, &notes, &photo, &away, &own};
    for (auto* w : all) ASSERT_FALSE(w->error()) << *w->error();
    away.moveToDesktop(1);
    ASSERT_TRUE(waitUntil([&] {
        for (const WindowInfo& info : windowSystem->windowList(true, true))
            if (info.windowID == away.window()) return false;
        return true;
    }));
    ASSERT_TRUE(frontAndFocused(photo));

    const SystemActionOutcome outcome = actions->closeAllVisibleWindows();
    EXPECT_TRUE(outcome.ok) << outcome.error.value_or("");
    EXPECT_EQ(outcome.message, std::optional<std::string>("closed:3"));
    for (auto* w : {&draft, &notes, &photo}) EXPECT_TRUE(w->waitForDeleteRequests(1)) << w->window();
    // The asked windows are gone once their clients closed them; what was left was never asked.
    EXPECT_TRUE(waitUntil([&] { return draft.destroyed() && notes.destroyed() && photo.destroyed(); }));
    for (auto* w : {&dock, &away, &own}) EXPECT_EQ(w->deleteRequests(), 0) << w->window();
}

TEST_F(WindowActionsWMTest, RailStepsWalkTheActiveWindowAndCloseClosesOneWindow) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow photo(spec(viewerPID, {500, 80, 360, 240}, "photo.png"));
    XManagedWindow notes(spec(editorPID, {80, 300, 400, 300}, "Notes"));
    for (auto* w : {&draft, &photo, &notes}) ASSERT_FALSE(w->error()) << *w->error();
    for (auto* w : {&draft, &photo, &notes}) ASSERT_TRUE(frontAndFocused(*w));

    // Steps in a row walk the rail as it stood at the first one, from the active window on.
    const auto items = railSnapshot(context->services);
    const std::string front = "wid:" + std::to_string(x->activeWindow());
    const auto at =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == front; });
    ASSERT_NE(at, items.end()) << "the active window is on the rail";
    const size_t start = size_t(at - items.begin());
    for (size_t step = 1; step <= 3; ++step) {
        const std::string& next = items[(start + step) % items.size()].id;
        engine->keyCombo("winrail:next", 1);
        idle();
        EXPECT_TRUE(waitUntil([&] { return "wid:" + std::to_string(x->activeWindow()) == next; }))
            << "step " << step << " to " << next;
    }

    engine->keyCombo("winrail:close:wid:" + std::to_string(photo.window()), 1);
    idle();
    EXPECT_TRUE(photo.waitForDeleteRequests(1));
    EXPECT_TRUE(waitUntil([&] { return photo.destroyed(); }));
    EXPECT_EQ(draft.deleteRequests() + notes.deleteRequests(), 0) << "only that window";
    EXPECT_TRUE(poster->events().empty());
}

TEST_F(WindowActionsWMTest, RailBringsInAWindowFromAnotherDesktop) {
    // One window of another program and one of the front program itself wait on desktop 1: the first
    // comes in through its application, the second only through the rail's own window.
    struct Case {
        const char* what;
        int32_t pid;
    };
    for (const Case& c :
         {Case{"another program's window", viewerPID}, Case{"the front program's window", editorPID}}) {
        SCOPED_TRACE(c.what);
        resetDesktop();
        XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
        XManagedWindow away(focusedOnlyWhenAsked(spec(c.pid, {500, 300, 360, 240}, "Away")));
        for (auto* w : {&draft, &away}) ASSERT_FALSE(w->error()) << *w->error();
        // Seen by the rail before it left: a program's windows elsewhere are listed once known.
        ASSERT_TRUE(waitUntil([&] {
            const auto seen = railSnapshot(context->services);
            return std::any_of(seen.begin(), seen.end(),
                               [&](const auto& i) { return i.windowNumber == away.window(); });
        }));
        away.moveToDesktop(1);
        ASSERT_TRUE(waitUntil([&] { return windowSystem->currentDesktop() == 0; }));
        ASSERT_TRUE(waitUntil([&] { return !shown(away); })) << "the window left the shown desktop";
        ASSERT_TRUE(frontAndFocused(draft));

        const std::string id = "wid:" + std::to_string(away.window());
        const auto items = railSnapshot(context->services);
        const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
        ASSERT_NE(item, items.end()) << "the rail lists windows of other desktops";
        EXPECT_FALSE(item->isOnScreen);

        engine->keyCombo("winrail:focus:" + id, 1);
        idle();
        EXPECT_TRUE(waitUntil([&] { return windowSystem->currentDesktop() == 1; })) << "its desktop is shown";
        EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == away.window(); }))
            << "and it is the active one";
    }
}

TEST_F(WindowActionsWMTest, ActivatingAProcessOrRaisingItsWindowShowsTheWindowsDesktop) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow away(focusedOnlyWhenAsked(spec(viewerPID, {500, 300, 360, 240}, "Away")));
    for (auto* w : {&draft, &away}) ASSERT_FALSE(w->error()) << *w->error();
    away.moveToDesktop(1);
    ASSERT_TRUE(waitUntil([&] { return !shown(away); })) << "the window left the shown desktop";
    const auto awayEl = element(viewerPID, away);
    const std::vector<std::pair<const char*, std::function<bool()>>> ways{
        {"the workspace", [&] { return workspace->activate(viewerPID); }},
        {"the application's AXFrontmost",
         [&] { return ax->setAttribute(*ax->applicationElement(viewerPID), "AXFrontmost", true); }},
        {"the window's AXRaise", [&] { return ax->performAction(awayEl, "AXRaise"); }},
    };
    for (const auto& [what, activate] : ways) {
        SCOPED_TRACE(what);
        resetDesktop();
        ASSERT_TRUE(waitUntil([&] { return windowSystem->currentDesktop() == 0; }));
        ASSERT_TRUE(frontAndFocused(draft));
        EXPECT_TRUE(activate());
        EXPECT_TRUE(waitUntil([&] { return windowSystem->currentDesktop() == 1; }));
        EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == away.window(); }));
    }
}

// The engine on a clock the test moves, so the rail's lock runs out without waiting; the window
// manager, its events and the phone's connection stay real.
class WindowRailPhoneWMTest : public WindowActionsWMTest {
  protected:
    WindowRailPhoneWMTest() { clock = manualClock; }

    void advance(double seconds) {
        manualClock->advance(seconds);
        idle();
    }
    static std::string railID(uint32_t window) { return "wid:" + std::to_string(window); }
    // The rail as the phone reads it: its window ids, the selected index and the lock.
    struct RailView {
        std::vector<std::string> ids;
        int64_t activeIndex = -1;
        bool locked = false;
    };
    RailView railFromPhone(SimulatedPhone& phone) {
        const auto response = phone.request("GET", "/api/v2/windows/rail");
        if (!response) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        EXPECT_EQ(response->status, 200) << response->body;
        const nlohmann::json body = response->json();
        RailView view;
        for (const auto& row : body.value("windows", nlohmann::json::array()))
            view.ids.push_back(row.value("id", ""));
        view.activeIndex = body.value("active_index", int64_t(-1));
        view.locked = body.value("locked", false);
        return view;
    }

    // Two windows of one program and one of another, made active in turn so that Notes ends in front,
    // then the phone.
    struct Windows {
        XManagedWindow draft{spec(editorPID, {40, 60, 400, 300}, "Draft")};
        XManagedWindow photo{spec(viewerPID, {500, 80, 360, 240}, "photo.png")};
        XManagedWindow notes{spec(editorPID, {80, 300, 400, 300}, "Notes")};
    };
    void openDeskAndPhone() {
        desk = std::make_unique<Windows>();
        for (auto* w : {&desk->draft, &desk->photo, &desk->notes}) ASSERT_FALSE(w->error()) << *w->error();
        for (auto* w : {&desk->draft, &desk->photo, &desk->notes}) ASSERT_TRUE(frontAndFocused(*w));
        connected = connectPhone();
        ASSERT_TRUE(connected);
    }
    void TearDown() override {
        desk.reset();
        WindowActionsWMTest::TearDown();
    }

    std::unique_ptr<Windows> desk;
    SimulatedPhone* connected = nullptr;
    std::shared_ptr<ManualClock> manualClock = std::make_shared<ManualClock>();
};

TEST_F(WindowRailPhoneWMTest, PeekShowsOtherWindowsAndItsEndReturnsToTheOrigin) {
    ASSERT_NO_FATAL_FAILURE(openDeskAndPhone());
    auto& [draft, photo, notes] = *desk;
    SimulatedPhone& phone = *connected;

    // Another program's window, another window of the origin's own program, then back.
    struct Step {
        const char* action;
        const XManagedWindow* target;
        const XManagedWindow* shown;
    };
    for (const Step& s :
         {Step{"begin", &photo, &photo}, Step{"switch", &draft, &draft}, Step{"end", nullptr, &notes}}) {
        SCOPED_TRACE(s.action);
        nlohmann::json body{{"action", s.action}};
        if (s.target) body["windowID"] = railID(s.target->window());
        const auto answer = phone.request("POST", "/api/v2/window/peek", body.dump(), {},
                                          {{"Content-Type", "application/json"}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->json().value("ok", false), true);
        EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == s.shown->window(); }))
            << "active " << x->activeWindow() << ", expected " << s.shown->window();
        idle();
    }
    // The return's second look, a moment later, keeps the origin in front.
    advance(WindowRailNavigator::peekReturnFollowUp);
    EXPECT_EQ(x->activeWindow(), notes.window());
    const RailView rail = railFromPhone(phone);
    EXPECT_FALSE(rail.locked) << "a peek is no step of the rail";
    ASSERT_FALSE(rail.ids.empty());
    EXPECT_EQ(rail.ids.front(), railID(notes.window()));
    EXPECT_TRUE(poster->events().empty());
}

TEST_F(WindowRailPhoneWMTest, RailRouteShowsTheLockedRailAfterStepsAndRecencyOnceTheLockRunsOut) {
    ASSERT_NO_FATAL_FAILURE(openDeskAndPhone());
    auto& [draft, photo, notes] = *desk;
    SimulatedPhone& phone = *connected;

    const RailView before = railFromPhone(phone);
    EXPECT_FALSE(before.locked);
    EXPECT_EQ(before.activeIndex, 0);
    ASSERT_EQ(before.ids.size(), 3u);
    EXPECT_EQ(before.ids.front(), railID(notes.window())) << "the front window leads";

    // Each step lands one further on the rail as it stood, and the phone sees the lock hold that order.
    for (int64_t step = 1; step <= 2; ++step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(phone.sendPacket(CVPacket::keyCombo{"winrail:next", 1}));
        const std::string& expected = before.ids[size_t(step)];
        ASSERT_TRUE(waitUntil([&] { return railID(x->activeWindow()) == expected; }))
            << "active " << x->activeWindow() << ", expected " << expected;
        idle();
        const RailView locked = railFromPhone(phone);
        EXPECT_TRUE(locked.locked);
        EXPECT_EQ(locked.activeIndex, step);
        EXPECT_EQ(locked.ids, before.ids);
    }

    // Just short of the lock's end nothing changes; at its end the rail is in recency order: where the
    // steps landed, where they started, then the window passed on the way.
    advance(WindowRailNavigator::lockDuration - 0.5);
    EXPECT_TRUE(railFromPhone(phone).locked);
    advance(0.5);
    const RailView after = railFromPhone(phone);
    EXPECT_FALSE(after.locked);
    EXPECT_EQ(after.activeIndex, 0);
    EXPECT_EQ(after.ids, (std::vector<std::string>{before.ids[2], before.ids[0], before.ids[1]}));
    EXPECT_EQ(railID(x->activeWindow()), before.ids[2]);
}

}  // namespace
}  // namespace tavlin
