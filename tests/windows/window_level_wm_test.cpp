// The rail's window probes and the front-application monitor over the X window level of the
// accessibility tree, under a real window manager (openbox).
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "TavlinMac/windows/notification_accessibility_observers.h"
#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/system_front_app_monitor.h"
#include "base/main_thread.h"
#include "platform/x11/x11_window_accessibility.h"
#include "tests/support/main_loop_thread.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_managed_window.h"
#include "tests/support/x11/x_wm_test.h"

namespace tavlin {
namespace {

constexpr int32_t editorPID = 1000031;
const RunningApplication editorApp{"org.example.Editor", "Example Editor", editorPID, true};

// A workspace whose front application is the editor, with no reports of its own.
class EditorInFront final : public FrontAppEvents {
  public:
    std::optional<RunningApplication> frontmostApplication() override { return editorApp; }
    uint64_t observeActivation(Activation) override { return 0; }
    uint64_t observeSpaceChange(SpaceChange) override { return 0; }
    void removeObserver(uint64_t) override {}
};

class WindowLevelWMTest : public XWindowManagerTest {
  protected:
    void SetUp() override {
        XWindowManagerTest::SetUp();
        if (HasFatalFailure()) return;
        mainLoop.emplace();
        ax = std::make_shared<X11WindowAccessibility>(nullptr, mainLoop->loop());
    }
    void TearDown() override {
        mainLoop.reset();
        ax.reset();
        XWindowManagerTest::TearDown();
    }
    static ManagedWindowSpec spec(Rect area, std::string title, std::string type = {}) {
        return managedWindowSpec(editorPID, area, std::move(title), std::move(type));
    }
    std::optional<MainLoopThread> mainLoop;
    std::shared_ptr<X11WindowAccessibility> ax;
};

TEST_F(WindowLevelWMTest, RailProbesSeeStandardWindowsDialogsAndMinimisedOnes) {
    XManagedWindow draft(spec({40, 60, 400, 300}, "Draft — Example Editor"));
    XManagedWindow find_(spec({200, 300, 300, 180}, "Find", "DIALOG"));
    XManagedWindow tiny(spec({700, 60, 120, 80}, "Tiny"));
    XManagedWindow shelved(spec({700, 300, 300, 200}, "Shelved"));
    for (auto* w : {&draft, &find_, &tiny, &shelved}) ASSERT_FALSE(w->error()) << *w->error();
    for (auto* w : {&tiny, &find_, &draft}) ASSERT_TRUE(activateAndWait(w->window()));
    shelved.minimize();
    const auto shelvedEl = *X11WindowAccessibility::windowElement(editorPID, shelved.window());
    ASSERT_TRUE(waitUntil([&] { return axBool(*ax, shelvedEl, "AXMinimized") == true; }));

    const auto probes = axWindowProbes(*ax, editorPID, 0.08, ::getpid());
    ASSERT_EQ(probes.size(), 4u);
    struct Expected {
        XManagedWindow* window;
        const char* subrole;
        bool focusedOrMain, minimized, standard;
    };
    const Expected expected[] = {{&draft, "AXStandardWindow", true, false, true},
                                 {&find_, "AXDialog", false, false, true},
                                 {&tiny, "AXStandardWindow", false, false, false},
                                 {&shelved, "AXStandardWindow", false, true, false}};
    for (size_t i = 0; i < probes.size(); ++i) {
        const AXWindowProbe& p = probes[i];
        const Expected& e = expected[i];
        EXPECT_EQ(p.element, X11WindowAccessibility::windowElement(editorPID, e.window->window())) << i;
        EXPECT_EQ(p.role, "AXWindow") << i;
        EXPECT_EQ(p.subrole, e.subrole) << i;
        EXPECT_EQ(p.isFocusedOrMain, e.focusedOrMain) << i;
        EXPECT_EQ(p.isMinimized, e.minimized) << i;
        ASSERT_TRUE(p.frame) << i;
        if (!e.minimized) {
            EXPECT_EQ(*p.frame, e.window->serverFrame()) << i;
        }
        EXPECT_EQ(isRailStandardWindow(p.role, p.subrole, p.isMinimized, *p.frame), e.standard) << i;
    }
    EXPECT_EQ(probes[0].title, "Draft — Example Editor");
    EXPECT_TRUE(axWindowProbes(*ax, ::getpid(), 0.08, ::getpid()).empty()) << "never this process";
}

TEST_F(WindowLevelWMTest, TheMonitorFollowsTitleChangesOfTheFrontWindow) {
    XManagedWindow draft(spec({40, 60, 400, 300}, "Draft — Example Editor"));
    ASSERT_FALSE(draft.error()) << *draft.error();
    ASSERT_TRUE(activateAndWait(draft.window()));

    SystemFrontAppMonitor::Dependencies deps;
    deps.workspace = std::make_shared<EditorInFront>();
    deps.accessibility = ax;
    deps.observers = std::make_shared<NotificationAccessibilityObservers>(ax, ax);
    deps.mainThread = mainLoop->loop();
    deps.ownPID = ::getpid();
    auto monitor = std::make_shared<SystemFrontAppMonitor>(deps);
    EXPECT_EQ(monitor->currentSnapshot(),
              (FrontAppSnapshot{"org.example.Editor", "Example Editor", editorPID, "Draft"}));

    std::mutex mutex;
    std::vector<std::string> titles;
    monitor->start([&](const FrontAppSnapshot& s) {
        std::lock_guard lock(mutex);
        titles.push_back(s.windowTitle);
    });
    draft.setTitle("Plan — Example Editor");
    EXPECT_TRUE(waitUntil([&] { return monitor->currentSnapshot().windowTitle == "Plan"; }));
    monitor->stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(titles.back(), "Plan");
}

}  // namespace
}  // namespace tavlin
