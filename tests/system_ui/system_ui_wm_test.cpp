// The system actions and media scrubbing under a real window manager (openbox, four desktops,
// Alt+Tab), with the X server's own windows, pointer and keys.
#include <gtest/gtest.h>

#include <optional>

#include <X11/keysym.h>

#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/media_control/media_scrubber.h"
#include "TavlinMac/system_ui/overview_probe.h"
#include "TavlinMac/system_ui/space_switcher.h"
#include "TavlinMac/system_ui/system_overviews.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_window_system.h"
#include "tests/support/ax_tree_builder.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/phone_link.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_event_client.h"
#include "tests/support/x11/x_managed_window.h"
#include "tests/support/x11/x_wm_test.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

ManagedWindowSpec spec(Rect area, const char* title) {
    ManagedWindowSpec s;
    s.area = area;
    s.title = title;
    return s;
}

class SystemUiWMTest : public XWindowManagerTest {
  protected:
    void SetUp() override {
        XWindowManagerTest::SetUp();
        if (HasFatalFailure()) return;
        windows = std::make_shared<X11WindowSystem>(displays);
        ASSERT_TRUE(windows->available());
        rig.deps.windowSystem = windows;
        rig.deps.preferences = std::make_shared<DesktopSystemPreferences>();
        rig.deps.clock = Clock::system();
    }
    void TearDown() override {
        link.stop();
        engine.reset();
        first.reset();
        second.reset();
        XWindowManagerTest::TearDown();
    }

    // An engine posting to the display, its front application scripted.
    void startEngine(std::shared_ptr<WindowMediaHandler> media = nullptr) {
        poster = std::make_shared<X11EventPoster>(displays);
        ASSERT_TRUE(poster->available());
        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.displays = displays;
        deps.workspace = workspace;
        deps.hooks.windowMedia = std::move(media);
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        *slot = engine;
        rig.deps.keys = makeEngineSystemKeys(slot);
    }

    // Two clients' windows, the second one in front, and the engine.
    void openTwoWindowsAndStartEngine() {
        first.emplace(spec({100, 100, 400, 300}, "first"));
        second.emplace(spec({600, 200, 400, 300}, "second"));
        ASSERT_FALSE(first->error());
        ASSERT_FALSE(second->error());
        ASSERT_TRUE(activateAndWait(first->window()));
        ASSERT_TRUE(activateAndWait(second->window()));
        startEngine();
    }

    SystemUiRig rig;
    std::optional<XManagedWindow> first, second;
    std::shared_ptr<X11Displays> displays = std::make_shared<X11Displays>();
    std::shared_ptr<X11WindowSystem> windows;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<X11EventPoster> poster;
    std::shared_ptr<InjectionEngine> engine;
    std::shared_ptr<std::weak_ptr<InjectionEngine>> slot = std::make_shared<std::weak_ptr<InjectionEngine>>();
    PhoneLink link;
};

TEST_F(SystemUiWMTest, ShowDesktopHidesTheWindowsAndASecondRequestBringsThemBack) {
    XManagedWindow a(spec({100, 100, 400, 300}, "first"));
    XManagedWindow b(spec({600, 200, 400, 300}, "second"));
    ASSERT_FALSE(a.error());
    ASSERT_FALSE(b.error());
    ASSERT_TRUE(
        waitUntil([&] { return desktopLayoutSignature(windows.get()).find('|') != std::string::npos; }));
    const std::string shown = desktopLayoutSignature(windows.get());

    SystemOverviews overviews(rig.deps);
    const ActionResult hidden = overviews.showDesktop();
    EXPECT_TRUE(hidden.ok);
    EXPECT_EQ(hidden.did, "desktop");
    EXPECT_EQ(windows->showingDesktop(), true);
    EXPECT_TRUE(waitUntil([&] { return desktopLayoutSignature(windows.get()) != shown; }));

    const ActionResult back = overviews.showDesktop();
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.did, "desktop");
    EXPECT_EQ(windows->showingDesktop(), false);
    EXPECT_TRUE(waitUntil([&] { return desktopLayoutSignature(windows.get()) == shown; }));
    EXPECT_TRUE(rig.keys->lines().empty());
}

TEST_F(SystemUiWMTest, SpaceStepsMoveBetweenDesktopsAndStopAtTheLastWithoutKeys) {
    XEventClient client({100, 100, 400, 300});
    ASSERT_FALSE(client.error());
    startEngine();
    ASSERT_EQ(windows->currentDesktop(), 0);
    SpaceSwitcher spaces(rig.deps);
    EXPECT_TRUE(spaces.switchSpace(1, 3).ok);
    spaces.switchSpace(1, 3);
    EXPECT_TRUE(waitUntil([&] { return windows->currentDesktop() == 3 && !spaces.coalescer().busy; }));
    EXPECT_EQ(spaces.switchSpace(1, 1).error, std::string(noDesktopThereError));
    EXPECT_TRUE(spaces.switchSpace(-1, 1).ok);
    EXPECT_TRUE(waitUntil([&] { return windows->currentDesktop() == 2; }));
    engine->waitUntilIdle();
    EXPECT_TRUE(client.events().empty());
}

TEST_F(SystemUiWMTest, AppSwitchBringsTheOtherClientToTheFrontAndBackAgain) {
    openTwoWindowsAndStartEngine();
    if (HasFatalFailure()) return;
    SpaceSwitcher switcher(rig.deps);

    switcher.appSwitch(1);
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == first->window(); }));
    switcher.appSwitch(1);
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == second->window(); }));
    switcher.appSwitch(-1);
    EXPECT_TRUE(waitUntil([&] { return x->activeWindow() == first->window(); }));
    engine->waitUntilIdle();
}

TEST_F(SystemUiWMTest, QuickAppSwitchKeysCommitEverySwitch) {
    openTwoWindowsAndStartEngine();
    if (HasFatalFailure()) return;

    // Each whole Alt-Tab brings the other window to the front; one that does not commit leaves the
    // window manager's switcher open and the front window as it was.
    for (int i = 0; i < 8; ++i) {
        const uint32_t other = i % 2 == 0 ? first->window() : second->window();
        engine->keyCombo(i % 4 < 2 ? "appswitch:quicknext" : "appswitch:quickprev", 1);
        ASSERT_TRUE(waitUntil([&] { return x->activeWindow() == other; })) << "switch " << i;
    }
    engine->waitUntilIdle();
}

TEST_F(SystemUiWMTest, AScrubOnAPlayerWithoutATimelineArrivesAsArrowKeysAndThePointerComesBack) {
    constexpr int32_t playerPID = 4242;
    const Rect area{100, 100, 800, 500};
    XEventClient player(area);
    ASSERT_FALSE(player.error());
    // The player's window is known to the tree, its controls are not.
    auto ax = std::make_shared<FakeAccessibility>();
    const AccessibilityElement app =
        buildAXTree(*ax, playerPID, {{{"AXRole", std::string("AXApplication")}}, {}, {}});
    ax->putAttribute(
        app, "AXFocusedWindow",
        buildAXTree(*ax, playerPID, {withFrame({{"AXRole", std::string("AXWindow")}}, area), {}, {}}));
    workspace->setFrontmost(RunningApplication{"org.videolan.vlc", "VLC", playerPID, true});
    auto scrubber = std::make_shared<MediaScrubber>(
        MediaScrubber::Dependencies{std::make_shared<MediaSceneDetector>(
                                        MediaSceneDetector::Dependencies{ax, workspace, nullptr, nullptr, 0}),
                                    nullptr});
    startEngine(scrubber);
    scrubber->attach(engine);
    x->warp(300, 250);
    ASSERT_TRUE(link.start(engine, "phone-wm"));
    SimulatedPhone& phone = *link.phone;

    phone.sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::began, 0, 1});
    phone.sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::changed, 45, 1});   // two Right, 5 left over
    phone.sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::changed, -50, 1});  // two Left
    phone.sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::ended, 0, 1});

    const std::vector<XInputRecord> events = player.waitForEvents(8);
    std::vector<unsigned long> pressed;
    for (const XInputRecord& e : events)
        if (e.kind == XInputRecord::Kind::keyPress) pressed.push_back(e.keysym);
    EXPECT_EQ(pressed, (std::vector<unsigned long>{XK_Right, XK_Right, XK_Left, XK_Left}));
    const XPointerState p =
        x->waitForPointer([](const XPointerState& s) { return s.x == 300 && s.y == 250; });
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 250);
}

}  // namespace
}  // namespace tavlin
