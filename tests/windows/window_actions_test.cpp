#include "TavlinMac/windows/window_actions.h"

#include <gtest/gtest.h>

#include "TavlinMac/api/command_route.h"
#include "tests/support/wait_until.h"
#include "tests/windows/window_action_rig.h"

namespace tavlin {
namespace {

constexpr Rect workArea{0, 30, 1280, 740};

class WindowActionsTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.scene.windows->workArea = workArea; }

    ActionResult tile(const std::string& mode) { return rig.actions->tiler().windowTile(mode); }

    WindowActionRig rig;
};

ActionResult result(bool ok, std::optional<std::string> did, std::optional<std::string> via,
                    std::optional<std::string> error = std::nullopt) {
    return {ok, std::move(did), std::move(via), std::move(error), std::nullopt};
}

TEST_F(WindowActionsTest, TileModesPlaceTheFrontWindowInTheWorkArea) {
    const auto window = rig.addWindow(100, "Editor", {100, 100, 400, 300});
    rig.setFront(100, "Editor");
    struct Case {
        std::string mode;
        std::optional<std::string> did;
        Rect frame;
    };
    const Case cases[] = {
        {"LEFT", "left", {0, 30, 640, 740}},
        {"right", "right", {640, 30, 640, 740}},
        {"center", "center", {179, 97, 922, 607}},
        {"maximize", "maximize", workArea},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tile(c.mode), result(true, c.did, "ax-tile")) << c.mode;
        EXPECT_EQ(rig.frameOf(window), c.frame) << c.mode;
    }
}

TEST_F(WindowActionsTest, ZoomToggleTwiceRestoresAndTheAssistiveModeComesBack) {
    const auto window = rig.addWindow(100, "Editor", {100, 100, 400, 300});
    rig.setFront(100, "Editor");
    const auto app = rig.scene.appElements.at(100);
    rig.scene.ax->putAttribute(app, "AXEnhancedUserInterface", true);

    EXPECT_EQ(tile("zoom_toggle"), result(true, "zoom_toggle", "ax-tile"));
    EXPECT_EQ(rig.frameOf(window), workArea);
    const std::string a = std::to_string(app.id), w = std::to_string(window.id);
    EXPECT_EQ(rig.ax->lines(),
              (std::vector<std::string>{"SET " + a + " AXEnhancedUserInterface 0", "SET " + w + " AXPosition 0 30",
                                        "SET " + w + " AXSize 1280 740", "SET " + w + " AXPosition 0 30",
                                        "SET " + a + " AXEnhancedUserInterface 1"}));
    EXPECT_EQ(tile("zoom_toggle"), result(true, "restored", "ax-tile"));
    EXPECT_EQ(rig.frameOf(window), (Rect{100, 100, 400, 300}));
    EXPECT_TRUE(rig.actions->tiler().preZoomRects().order().empty());
}

TEST_F(WindowActionsTest, TilingRefusesFixedAndFullScreenWindows) {
    RigWindow fixed;
    fixed.settable = {};
    rig.addWindow(100, "Editor", {100, 100, 400, 300}, fixed);
    rig.setFront(100, "Editor");
    EXPECT_EQ(tile("left"), result(false, std::nullopt, std::nullopt, "fixed"));

    RigWindow moveOnly;
    moveOnly.settable = {"AXPosition"};
    const auto movable = rig.addWindow(100, "Editor", {100, 100, 400, 300}, moveOnly);
    EXPECT_EQ(tile("left"), result(true, "left", "ax-tile"));
    EXPECT_EQ(rig.frameOf(movable), (Rect{0, 30, 400, 300}));

    RigWindow full;
    full.settable = {"AXFullScreen"};
    const auto fullWindow = rig.addWindow(100, "Editor", {0, 0, 1280, 800}, full);
    rig.scene.ax->putAttribute(fullWindow, "AXFullScreen", true);
    EXPECT_EQ(tile("left"), result(false, std::nullopt, std::nullopt, "fullscreen"));
    EXPECT_EQ(tile("zoom_toggle"), result(true, "exited_fullscreen", "ax-fullscreen-exit"));
    EXPECT_EQ(rig.scene.ax->attributesOf(fullWindow).at("AXFullScreen"), AccessibilityValue(false));

    // Without the attribute or a button, no shortcut is sent and the window stays full screen.
    RigWindow stuck;
    stuck.settable = {};
    const auto stuckWindow = rig.addWindow(100, "Editor", {0, 0, 1280, 800}, stuck);
    rig.scene.ax->putAttribute(stuckWindow, "AXFullScreen", true);
    EXPECT_EQ(tile("zoom_toggle"), result(false, std::nullopt, std::nullopt, "fullscreen"));
    EXPECT_TRUE(rig.keys->posted.snapshot().empty());
}

TEST_F(WindowActionsTest, TilingWithoutAFrontWindowAnswersNoWindow) {
    EXPECT_EQ(tile("left"), result(false, std::nullopt, std::nullopt, "no-window"));
    RigWindow narrow;
    rig.addWindow(100, "Editor", {100, 100, 30, 300}, narrow);
    EXPECT_EQ(tile("left"), result(false, std::nullopt, std::nullopt, "no-window"));
}

TEST_F(WindowActionsTest, GrabBeginReportsTheFrameAndTheWorkArea) {
    rig.addWindow(100, "Editor", {10.5, 40.5, 1000.5, 600.49});
    rig.setFront(100, "Editor");
    const WindowGrabResult grab = rig.actions->grab()->winBegin();
    EXPECT_TRUE(grab.ok);
    EXPECT_EQ(std::tuple(grab.x, grab.y, grab.width, grab.height), std::tuple(11, 41, 1001, 600));
    EXPECT_EQ(std::pair(grab.screenWidth, grab.screenHeight), std::pair(1280.0, 740.0));

    const WindowGrabOutcome outcome = rig.actions->winBegin();
    EXPECT_TRUE(outcome.ok && outcome.movable && outcome.resizable);
}

TEST_F(WindowActionsTest, GrabFailuresCarryTheirWords) {
    struct Case {
        const char* name;
        RigWindow script;
        Rect frame;
        bool fullScreen;
        std::string code;
    };
    RigWindow popover;
    popover.role = "AXPopover";
    RigWindow sheet;
    sheet.role = "AXSheet";
    RigWindow fixed;
    fixed.settable = {};
    RigWindow unlisted;
    unlisted.listed = false;
    const Case cases[] = {
        {"popover", popover, {100, 100, 400, 300}, false, "no-window"},
        {"full screen", {}, {0, 0, 1280, 800}, true, "fullscreen"},
        {"fixed", fixed, {100, 100, 400, 300}, false, "fixed"},
        {"sheet is fine", sheet, {100, 100, 400, 300}, false, ""},
        {"not on screen", unlisted, {100, 100, 400, 300}, false, "no-window"},
    };
    int32_t pid = 100;
    for (const Case& c : cases) {
        ++pid;
        WindowActionRig rigFor;
        const auto window = rigFor.addWindow(pid, "App", c.frame, c.script);
        if (c.fullScreen) rigFor.scene.ax->putAttribute(window, "AXFullScreen", true);
        rigFor.setFront(pid, "App");
        const WindowGrabResult grab = rigFor.actions->grab()->winBegin();
        EXPECT_EQ(grab.ok, c.code.empty()) << c.name;
        if (!c.code.empty()) {
            EXPECT_EQ(grab.errorCode, c.code) << c.name;
        }
        EXPECT_EQ(grab.isFullscreen, c.code == "fullscreen") << c.name;
    }
}

TEST_F(WindowActionsTest, SmallDragsMoveWholePointsWithRemaindersCarried) {
    const auto window = rig.addWindow(100, "Editor", {100, 100, 400, 300});
    rig.setFront(100, "Editor");
    ASSERT_TRUE(rig.actions->grab()->winBegin().ok);
    std::vector<double> xs;
    for (int i = 0; i < 10; ++i) {
        rig.engine->winDrag(0.2, 0, 1.0);
        rig.idle();
        xs.push_back(rig.frameOf(window)->x);
    }
    EXPECT_EQ(xs, (std::vector<double>{100, 100, 100, 101, 101, 101, 101, 102, 102, 102}));
}

TEST_F(WindowActionsTest, PinchResizeAndTheTopEdge) {
    const auto window = rig.addWindow(100, "Editor", {300, 200, 300, 200});
    rig.setFront(100, "Editor");
    ASSERT_TRUE(rig.actions->grab()->winBegin().ok);
    rig.engine->winDrag(0, 0, 0.5);
    rig.idle();
    EXPECT_EQ(rig.frameOf(window), (Rect{330, 220, 240, 160}));

    rig.engine->winDrag(40, 20, -1);  // a negative scale resizes
    rig.idle();
    EXPECT_EQ(rig.frameOf(window), (Rect{330, 220, 280, 180}));

    rig.engine->winDrag(0, -1000, 1.0);
    rig.idle();
    EXPECT_EQ(rig.frameOf(window)->y, workArea.y);
}

TEST_F(WindowActionsTest, RefusedGrowthIsBelievedOnceItReachesSixPoints) {
    const auto window = rig.addWindow(100, "Editor", {100, 100, 300, 200});
    rig.setFront(100, "Editor");
    rig.ax->limitSize(window, {300, 200});
    ASSERT_TRUE(rig.actions->grab()->winBegin().ok);
    rig.actions->winResize(4, 0);
    rig.idle();
    EXPECT_EQ(rig.actions->grab()->coalesceState().rect.width, 304);
    rig.actions->winResize(4, 0);
    rig.idle();
    EXPECT_EQ(rig.actions->grab()->coalesceState().rect.width, 300);
    EXPECT_EQ(rig.frameOf(window)->width, 300);
}

TEST_F(WindowActionsTest, DeltasOutsideAGrabChangeNothing) {
    const auto window = rig.addWindow(100, "Editor", {100, 100, 400, 300});
    rig.setFront(100, "Editor");
    rig.engine->winDrag(50, 50, 1.0);
    rig.idle();
    ASSERT_TRUE(rig.actions->grab()->winBegin().ok);
    rig.actions->winEnd();
    rig.engine->winDrag(50, 50, 1.0);
    rig.engine->winDrag(0, 0, 2.0);
    rig.actions->winResize(100, 100);
    rig.idle();
    EXPECT_EQ(rig.frameOf(window), (Rect{100, 100, 400, 300}));
    EXPECT_TRUE(rig.ax->lines().empty());
}

TEST_F(WindowActionsTest, AResultOfAnEndedSessionIsDropped) {
    rig.addWindow(100, "Editor", {100, 100, 400, 300});
    rig.setFront(100, "Editor");
    ASSERT_TRUE(rig.actions->grab()->winBegin().ok);
    const Rect before = rig.actions->grab()->coalesceState().rect;
    rig.scene.ax->holdMessages();
    rig.engine->winDrag(30, 0, 1.0);
    ASSERT_TRUE(waitUntil([&] { return rig.scene.ax->heldMessageCount() > 0; }));
    rig.actions->winEnd();
    rig.scene.ax->releaseMessages();
    rig.idle();
    const ResizeCoalesceState state = rig.actions->grab()->coalesceState();
    EXPECT_FALSE(state.elementBox);
    EXPECT_EQ(state.rect, before);
    EXPECT_FALSE(state.workerActive);
}

TEST_F(WindowActionsTest, DeltasThatComeDuringAWriteFoldIntoTheNextOne) {
    const auto window = rig.addWindow(100, "Editor", {100, 100, 400, 300});
    rig.setFront(100, "Editor");
    ASSERT_TRUE(rig.actions->grab()->winBegin().ok);
    rig.ax->clear();
    // The first write waits as on a slow window manager; five more packets come meanwhile.
    rig.scene.ax->holdMessages();
    rig.engine->winDrag(10, 0, 1.0);
    ASSERT_TRUE(waitUntil([&] { return rig.scene.ax->heldMessageCount() > 0; }));
    for (int i = 0; i < 5; ++i) rig.engine->winDrag(10, 5, 1.0);
    EXPECT_EQ(rig.scene.ax->heldMessageCount(), 1) << "one write in flight";
    rig.scene.ax->releaseMessages();
    rig.idle();
    std::vector<std::string> moves;
    for (const auto& line : rig.ax->lines())
        if (line.find("AXPosition") != std::string::npos) moves.push_back(line);
    const std::string id = std::to_string(window.id);
    EXPECT_EQ(moves, (std::vector<std::string>{"SET " + id + " AXPosition 110 100",
                                               "SET " + id + " AXPosition 160 125"}));
    EXPECT_EQ(rig.frameOf(window), (Rect{160, 125, 400, 300}));
}

TEST_F(WindowActionsTest, WindowControlThroughButtonsAttributesOrTheCloseShortcut) {
    const auto window = rig.addWindow(100, "Editor", {100, 100, 400, 300}, {.settable = {"AXMinimized", "AXFullScreen"}});
    const auto close = rig.addButton(window, "AXCloseButton");
    rig.setFront(100, "Editor");
    auto& controller = rig.actions->controller();
    EXPECT_EQ(controller.windowControl(WindowControlAction::close), result(true, "close", "ax"));
    EXPECT_EQ(rig.ax->lines().back(), "DO " + std::to_string(close.id) + " AXPress");
    EXPECT_EQ(controller.windowControl(WindowControlAction::minimize), result(true, "minimize", "ax-min"));
    EXPECT_EQ(controller.windowControl(WindowControlAction::fullwin), result(true, "fullwin", "ax-full"));
    EXPECT_EQ(controller.windowControl(WindowControlAction::fullwin), result(true, "exitfull", "ax-full"));
    EXPECT_TRUE(rig.keys->posted.snapshot().empty());

    // A window without controls of its own: only closing has a shortcut.
    WindowActionRig plain;
    plain.addWindow(200, "Viewer", {100, 100, 400, 300}, {.settable = {}});
    plain.setFront(200, "Viewer");
    EXPECT_EQ(plain.actions->controller().windowControl(WindowControlAction::minimize),
              result(false, std::nullopt, std::nullopt, "no-window"));
    EXPECT_TRUE(plain.keys->posted.snapshot().empty());
    EXPECT_EQ(plain.actions->controller().windowControl(WindowControlAction::close),
              result(true, "key-fallback", "key"));
    EXPECT_EQ(plain.keys->posted.snapshot(), (std::vector<std::string>{"cmd+w 1"}));
}

// Without a window in front no control acts, and no shortcut goes to whatever has the keyboard.
TEST_F(WindowActionsTest, WindowControlsThatFindNoWindowPostNothing) {
    WindowActionRig bare;
    bare.scene.addApp(200, "Viewer");
    bare.setFront(200, "Viewer");
    for (const WindowControlAction action :
         {WindowControlAction::close, WindowControlAction::minimize, WindowControlAction::fullwin}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        EXPECT_EQ(bare.actions->controller().windowControl(action),
                  result(false, std::nullopt, std::nullopt, "no-window"));
    }
    // The same through the command route, by word and by system action.
    CommandContext command;
    command.systemInterface = bare.actions;
    command.bridges = makeStandInMediaBridges(nullptr);
    for (const char* word : {"close", "minimize_win", "fullwin", "win_close", "win_min", "win_full"}) {
        SCOPED_TRACE(word);
        HttpRouteRequest request;
        request.head.method = "GET";
        request.head.queryItems = {{"c", word}};
        std::optional<HTTPResponse> answer;
        handleCommand(command, request, HttpResponder([&](HTTPResponse r) { answer = std::move(r); }));
        ASSERT_TRUE(answer);
        EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), R"({"ok":false,"error":"no-window"})");
    }
    bare.engine->waitUntilIdle();
    EXPECT_TRUE(bare.keys->posted.snapshot().empty());

    // Nor does an action that comes before the engine.
    auto unattached = std::make_shared<WindowActionContext>();
    unattached->services = bare.context->services;
    auto detached = std::make_shared<WindowActions>(unattached);
    EXPECT_EQ(detached->windowControl(WindowControlAction::close),
              (SystemActionOutcome{false, std::nullopt, std::string("unavailable")}));
    EXPECT_TRUE(bare.keys->posted.snapshot().empty());
}

TEST_F(WindowActionsTest, OwnWindowsGoThroughTheToolkitElseAccessibility) {
    rig.scene.addApp(RailScene::ownPID, "Tavlin");
    rig.setFront(RailScene::ownPID, "Tavlin");
    EXPECT_EQ(rig.actions->controller().windowControl(WindowControlAction::close), result(true, "close", "appkit-self"));
    const uint64_t stamp = rig.engine->ownWindowActiveStamp();
    EXPECT_GT(stamp, 0u);
    EXPECT_EQ(rig.ownWindows->commands, (std::vector<OwnWindowCommand>{OwnWindowCommand::close}));

    rig.ownWindows->hasWindow = false;
    const auto window = rig.addWindow(RailScene::ownPID, "Tavlin", {100, 100, 400, 300});
    rig.addButton(window, "AXCloseButton");
    EXPECT_EQ(rig.actions->controller().windowControl(WindowControlAction::close), result(true, "close", "ax"));
}

TEST_F(WindowActionsTest, CloseAllClosesOrdinaryWindowsOfOtherProgramsOnly) {
    const auto editor = rig.addWindow(100, "Editor", {100, 100, 600, 400}, {.title = "a.txt"});
    const auto editorClose = rig.addButton(editor, "AXCloseButton");
    const auto viewer = rig.addWindow(200, "Viewer", {200, 150, 700, 500}, {.title = "pic.png", .wid = 2001});
    const auto viewerClose = rig.addButton(viewer, "AXCloseButton");
    const auto own = rig.addWindow(RailScene::ownPID, "Tavlin", {50, 50, 600, 400});
    rig.addButton(own, "AXCloseButton");
    const auto dock = rig.addWindow(300, "Dock", {0, 740, 1280, 60});
    rig.addButton(dock, "AXCloseButton");
    const auto elsewhere = rig.addWindow(400, "Mail", {100, 100, 600, 400}, {.listed = false});
    rig.addButton(elsewhere, "AXCloseButton");
    rig.scene.addServerWindow(4001, 400, "Mail", {100, 100, 600, 400}, false);

    EXPECT_EQ(rig.actions->controller().closeAllVisibleWindows(), result(true, "closed:2", "ax-close-all"));
    std::vector<std::string> presses;
    for (const auto& line : rig.ax->lines()) {
        if (line.ends_with("AXPress")) presses.push_back(line);
    }
    EXPECT_EQ(presses, (std::vector<std::string>{"DO " + std::to_string(editorClose.id) + " AXPress",
                                                 "DO " + std::to_string(viewerClose.id) + " AXPress"}));

    rig.scene.ax->setTrusted(false);
    EXPECT_EQ(rig.actions->controller().closeAllVisibleWindows(),
              result(false, std::nullopt, std::nullopt, "ax-not-trusted"));
}

TEST(ActionOutcome, OneConverterForActionsAndGrabs) {
    const SystemActionOutcome outcome =
        actionOutcome({true, std::string("closed:2"), std::string("ax-close-all"), std::nullopt, std::nullopt});
    EXPECT_EQ(outcome, (SystemActionOutcome{true, std::string("closed:2"), std::nullopt}));
    const WindowGrabOutcome grab = grabOutcome(WindowGrabResult::failure("fullscreen", 1280, 740));
    EXPECT_FALSE(grab.ok);
    EXPECT_TRUE(grab.indicatesFullscreen);
    EXPECT_EQ(grab.errorCode, std::optional<std::string>("fullscreen"));
    EXPECT_EQ(grab.screenWidth, 1280);
}

}  // namespace
}  // namespace tavlin
