// The front-application monitor and the rail snapshot on a real window manager (openbox), with windows
// of two made-up applications and one of this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "TavlinMac/windows/front_app_sources.h"
#include "TavlinMac/windows/notification_accessibility_observers.h"
#include "TavlinMac/windows/rail_snapshot.h"
#include "TavlinMac/windows/system_front_app_monitor.h"
#include "TavlinMac/windows/window_services.h"
#include "base/main_thread.h"
#include "base/serial_queue.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_workspace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_managed_window.h"
#include "tests/support/x11/x_wm_test.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

constexpr int32_t editorPID = 1100001;
constexpr int32_t viewerPID = 1100002;

class FrontAppWMTest : public XWindowManagerTest {
  protected:
    void SetUp() override {
        XWindowManagerTest::SetUp();
        if (HasFatalFailure()) return;
        const fs::path apps = dir.path() / "applications";
        fs::create_directories(apps);
        std::ofstream(apps / "org.example.Editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Example Editor\nStartupWMClass=TavlinEditor\n";
        std::ofstream(apps / "org.example.Viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Example Viewer\nStartupWMClass=TavlinViewer\n";
        dataHome.emplace("XDG_DATA_HOME", dir.path().string());
        dataDirs.emplace("XDG_DATA_DIRS", (dir.path() / "none").string());
        displays = std::make_shared<X11Displays>();
        windowSystem = std::make_shared<X11WindowSystem>(displays);
        workspace = std::make_shared<X11Workspace>(loop);
        accessibility = std::make_shared<X11WindowAccessibility>(displays, loop);
        ASSERT_TRUE(windowSystem->available());
        loopThread = std::thread([this] { loop->run(); });
    }
    void TearDown() override {
        if (monitor) monitor->stop();
        monitor.reset();
        if (loopThread.joinable()) {
            loop->stop();
            loopThread.join();
        }
        workspace.reset();
        windowSystem.reset();
        XWindowManagerTest::TearDown();
    }

    static ManagedWindowSpec window(int32_t pid, Rect area, std::string title) {
        ManagedWindowSpec spec;
        spec.area = area;
        spec.pid = pid;
        spec.className = pid == editorPID ? "TavlinEditor" : pid == viewerPID ? "TavlinViewer" : "TavlinSelf";
        spec.title = std::move(title);
        return spec;
    }
    bool activateAndWait(uint32_t id) {
        x->sendRootMessage("_NET_ACTIVE_WINDOW", {2, 0, 0}, id);
        return waitUntil([&] {
            const auto list = windowSystem->windowList(true, true);
            return !list.empty() && list.front().windowID == id;
        });
    }
    void startMonitor() {
        SystemFrontAppMonitor::Dependencies dependencies;
        dependencies.workspace = std::make_shared<WorkspaceFrontAppEvents>(workspace);
        dependencies.accessibility = accessibility;
        dependencies.observers = std::make_shared<NotificationAccessibilityObservers>(accessibility, accessibility);
        dependencies.mainThread = loop;
        dependencies.titleQueue = monitorQueue;
        monitor = std::make_shared<SystemFrontAppMonitor>(std::move(dependencies));
        monitor->start([this](const FrontAppSnapshot& snapshot) {
            std::lock_guard lock(mutex);
            published.push_back(snapshot);
        });
    }
    std::vector<FrontAppSnapshot> publishedSnapshots() {
        std::lock_guard lock(mutex);
        return published;
    }
    size_t publishedCount() { return publishedSnapshots().size(); }
    // Waits until the monitor has nothing left to do: no recheck or quiet period pending on its queue,
    // and a round through its queue and the main loop gave neither new work. What it publishes by then
    // is all it will publish for what happened so far.
    void settle() {
        ASSERT_TRUE(waitUntil(
            [&] {
                if (monitorQueue->pendingCount() != 0) return false;
                const uint64_t posted = monitorQueue->postedCount();
                monitorQueue->drain();
                MainThread::runSync(loop.get(), 2.0, [] { return true; });
                monitorQueue->drain();
                return monitorQueue->pendingCount() == 0 && monitorQueue->postedCount() == posted;
            },
            std::chrono::seconds(20)));
    }
    WindowServices services() { return makeWindowServices(windowSystem, accessibility, workspace, displays); }

    TempDir dir;
    std::optional<ScopedEnv> dataHome, dataDirs;
    std::shared_ptr<MainThreadLoop> loop = std::make_shared<MainThreadLoop>();
    std::thread loopThread;
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<X11WindowSystem> windowSystem;
    std::shared_ptr<X11Workspace> workspace;
    std::shared_ptr<X11WindowAccessibility> accessibility;
    std::shared_ptr<SerialQueue> monitorQueue = std::make_shared<SerialQueue>("test.frontapp.ax");
    std::shared_ptr<SystemFrontAppMonitor> monitor;
    std::mutex mutex;
    std::vector<FrontAppSnapshot> published;
};

TEST_F(FrontAppWMTest, ActivatingAnotherApplicationPublishesItOnceAndADesktopSwitchNothing) {
    XManagedWindow draft(window(editorPID, {40, 60, 400, 300}, "Draft — Example Editor"));
    XManagedWindow photo(window(viewerPID, {500, 80, 360, 240}, "photo.png"));
    ASSERT_FALSE(draft.error());
    ASSERT_FALSE(photo.error());
    ASSERT_TRUE(activateAndWait(draft.window()));

    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return monitor->currentSnapshot().pid == editorPID; }));
    EXPECT_EQ(monitor->currentSnapshot().name, "Example Editor");
    EXPECT_EQ(monitor->currentSnapshot().bundleID, "org.example.Editor");
    settle();
    const size_t before = publishedCount();

    ASSERT_TRUE(activateAndWait(photo.window()));
    // The application is told at once, its window title as soon as it has been read.
    ASSERT_TRUE(waitUntil([&] { return monitor->currentSnapshot().windowTitle == "photo.png"; }));
    settle();
    const auto after = publishedSnapshots();
    ASSERT_GT(after.size(), before);
    for (size_t i = before; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, "Example Viewer");
        EXPECT_EQ(after[i].bundleID, "org.example.Viewer");
        EXPECT_EQ(after[i].pid, viewerPID);
    }
    EXPECT_EQ(after.back().windowTitle, "photo.png");
    const size_t afterActivation = after.size();

    // A title change is told once, after the quiet period.
    photo.setTitle("photo.png — 2 edits");
    ASSERT_TRUE(waitUntil([&] { return monitor->currentSnapshot().windowTitle == "photo.png — 2 edits"; }));
    settle();
    EXPECT_EQ(publishedCount(), afterActivation + 1);

    // Moving to another desktop and back with the same application in front reports nothing.
    x->sendRootMessage("_NET_CURRENT_DESKTOP", {1, 0});
    ASSERT_TRUE(waitUntil([&] { return windowSystem->currentDesktop() == 1; }));
    x->sendRootMessage("_NET_CURRENT_DESKTOP", {0, 0});
    ASSERT_TRUE(waitUntil([&] { return windowSystem->currentDesktop() == 0; }));
    ASSERT_TRUE(activateAndWait(photo.window()));
    settle();
    // Late title reads may repeat what is known; no report may name anything else.
    const auto last = publishedSnapshots();
    for (size_t i = afterActivation; i < last.size(); ++i) {
        EXPECT_EQ(last[i].pid, viewerPID);
        EXPECT_EQ(last[i].windowTitle, "photo.png — 2 edits");
    }
}

TEST_F(FrontAppWMTest, ThisProgramInFrontIsNamedWithoutAsking) {
    XManagedWindow own(window(static_cast<int32_t>(::getpid()), {60, 60, 300, 200}, "Tavlin"));
    ASSERT_FALSE(own.error());
    ASSERT_TRUE(activateAndWait(own.window()));
    startMonitor();
    ASSERT_TRUE(waitUntil([&] { return monitor->currentSnapshot().pid == ::getpid(); }));
    EXPECT_FALSE(monitor->currentSnapshot().name.empty());
}

TEST_F(FrontAppWMTest, RailSnapshotListsWindowsByServerNumberWithoutMinimisedOnes) {
    XManagedWindow draft(window(editorPID, {40, 60, 400, 300}, "Draft — Example Editor"));
    XManagedWindow notes(window(editorPID, {80, 100, 420, 280}, "Notes — Example Editor"));
    XManagedWindow photo(window(viewerPID, {500, 80, 360, 240}, "photo.png"));
    XManagedWindow hidden(window(viewerPID, {520, 120, 300, 200}, "hidden.png"));
    for (auto* w : {&draft, &notes, &photo, &hidden}) ASSERT_FALSE(w->error()) << *w->error();
    hidden.minimize();
    ASSERT_TRUE(waitUntil([&] {
        for (const WindowInfo& info : windowSystem->windowList(false, true))
            if (info.windowID == hidden.window()) return !info.onScreen;
        return false;
    }));
    ASSERT_TRUE(activateAndWait(photo.window()));

    RailMetaCache cache;
    const auto items = railSnapshot(services(), cache);
    std::vector<std::string> ids;
    for (const RailWindowItem& item : items) {
        if (item.pid != editorPID && item.pid != viewerPID) continue;
        ids.push_back(item.id);
        EXPECT_TRUE(item.id.starts_with("wid:")) << item.id;
        EXPECT_EQ(item.appName, item.pid == editorPID ? "Example Editor" : "Example Viewer");
    }
    EXPECT_FALSE(ids.empty());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "wid:" + std::to_string(hidden.window())), 0)
        << "a minimised window is not on the rail";
}

}  // namespace
}  // namespace tavlin
