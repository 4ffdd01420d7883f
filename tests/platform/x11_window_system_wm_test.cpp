// The window list, desktops, work area and the workspace's applications under a real window manager
// (openbox), with test windows of two applications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "base/main_thread.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_properties.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_workspace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_client_process.h"
#include "tests/support/x11/x_managed_window.h"
#include "tests/support/x11/x_wm_test.h"

#include <X11/Xatom.h>

namespace tavlin {
namespace {

namespace fs = std::filesystem;

constexpr int32_t editorPID = 1000001;
constexpr int32_t viewerPID = 1000002;

class X11WindowSystemWMTest : public XWindowManagerTest {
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
        system.emplace();
        workspace.emplace(loop);
        ASSERT_TRUE(system->available());
        loopThread = std::thread([this] { loop->run(); });
    }
    void TearDown() override {
        if (loopThread.joinable()) {
            loop->stop();
            loopThread.join();
        }
        workspace.reset();
        system.reset();
        XWindowManagerTest::TearDown();
    }

    static ManagedWindowSpec window(int32_t pid, Rect area, std::string title, std::string type = {}) {
        ManagedWindowSpec spec;
        spec.area = area;
        spec.pid = pid;
        spec.className = pid == editorPID ? "TavlinEditor" : "TavlinViewer";
        spec.title = std::move(title);
        spec.type = std::move(type);
        return spec;
    }

    std::optional<WindowInfo> find(uint32_t id, bool onScreenOnly = false, bool excludeDesktop = false) {
        for (WindowInfo& info : system->windowList(onScreenOnly, excludeDesktop))
            if (info.windowID == id) return std::move(info);
        return std::nullopt;
    }
    // The ids of the given windows in list order.
    std::vector<uint64_t> order(const std::vector<uint32_t>& ours) {
        std::vector<uint64_t> ids;
        for (const WindowInfo& info : system->windowList(false, false))
            if (std::find(ours.begin(), ours.end(), info.windowID) != ours.end())
                ids.push_back(info.windowID);
        return ids;
    }
    bool activateAndWait(uint32_t id) {
        x->sendRootMessage("_NET_ACTIVE_WINDOW", {2, 0, 0}, id);
        return waitUntil([&] {
            const auto list = system->windowList(true, true);
            return !list.empty() && list.front().windowID == id;
        });
    }

    TempDir dir;
    std::optional<ScopedEnv> dataHome, dataDirs;
    std::shared_ptr<MainThreadLoop> loop = std::make_shared<MainThreadLoop>();
    std::thread loopThread;
    std::optional<X11WindowSystem> system;
    std::optional<X11Workspace> workspace;
};

TEST_F(X11WindowSystemWMTest, TwoApplicationsListFrontToBackWithTheirFrames) {
    XManagedWindow draft(window(editorPID, {40, 60, 400, 300}, "Draft — Example"));
    XManagedWindow photo(window(viewerPID, {500, 80, 360, 240}, "photo.png"));
    XManagedWindow find_(window(editorPID, {200, 300, 300, 150}, "Find", "DIALOG"));
    for (auto* w : {&draft, &photo, &find_}) ASSERT_FALSE(w->error()) << *w->error();
    const std::vector<uint32_t> ours{draft.window(), photo.window(), find_.window()};

    ASSERT_TRUE(activateAndWait(photo.window()));
    ASSERT_TRUE(activateAndWait(draft.window()));
    EXPECT_EQ(order(ours), (std::vector<uint64_t>{draft.window(), photo.window(), find_.window()}));
    ASSERT_TRUE(activateAndWait(find_.window()));
    EXPECT_EQ(order(ours), (std::vector<uint64_t>{find_.window(), draft.window(), photo.window()}));

    struct Expected {
        XManagedWindow* window;
        int32_t pid;
        const char* owner;
        const char* title;
    };
    for (const Expected& e : {Expected{&draft, editorPID, "Example Editor", "Draft — Example"},
                              Expected{&photo, viewerPID, "Example Viewer", "photo.png"},
                              Expected{&find_, editorPID, "Example Editor", "Find"}}) {
        const auto info = find(e.window->window());
        ASSERT_TRUE(info) << e.title;
        EXPECT_EQ(info->pid, e.pid) << e.title;
        EXPECT_EQ(info->ownerName, e.owner) << e.title;
        EXPECT_EQ(info->title, e.title);
        EXPECT_EQ(info->alpha, 1) << e.title;
        EXPECT_EQ(info->layer, 0) << e.title;
        EXPECT_TRUE(info->onScreen) << e.title;
        EXPECT_FALSE(info->isDesktopElement) << e.title;
        // Decorated: the frame is larger than the client area the window asked for.
        EXPECT_EQ(info->frame, e.window->serverFrame()) << e.title;
        EXPECT_GT(info->frame.height, 0) << e.title;
    }
    EXPECT_GT(find(draft.window())->frame.height, 300) << "openbox draws a title bar above the client";

    const auto apps = workspace->runningApplications();
    ASSERT_GE(apps.size(), 2u);
    EXPECT_EQ(apps[0], (RunningApplication{"org.example.Editor", "Example Editor", editorPID, true}));
    EXPECT_EQ(apps[1], (RunningApplication{"org.example.Viewer", "Example Viewer", viewerPID, true}));

    draft.setTitle("Draft 2 — Example");
    EXPECT_TRUE(waitUntil([&] { return find(draft.window())->title == "Draft 2 — Example"; }));
}

TEST_F(X11WindowSystemWMTest, WindowsOnAnotherDesktopOrMinimisedAreOffScreen) {
    XManagedWindow away(window(editorPID, {40, 60, 300, 200}, "Away"));
    XManagedWindow small(window(viewerPID, {400, 60, 300, 200}, "Small"));
    XManagedWindow here(window(viewerPID, {400, 400, 300, 200}, "Here"));
    for (auto* w : {&away, &small, &here}) ASSERT_FALSE(w->error()) << *w->error();
    EXPECT_EQ(system->desktopCount(), 4);
    EXPECT_EQ(system->currentDesktop(), 0);

    away.moveToDesktop(1);
    small.minimize();
    ASSERT_TRUE(waitUntil([&] {
        const auto a = find(away.window()), s = find(small.window());
        return a && s && !a->onScreen && !s->onScreen;
    }));
    EXPECT_FALSE(find(away.window(), true)) << "left out of the on-screen list";
    EXPECT_FALSE(find(small.window(), true));
    EXPECT_TRUE(find(here.window(), true));

    ASSERT_TRUE(system->switchToDesktop(1));
    ASSERT_TRUE(waitUntil([&] { return system->currentDesktop() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return find(away.window(), true).has_value(); }));
    EXPECT_FALSE(find(here.window(), true));
    EXPECT_FALSE(system->switchToDesktop(4)) << "there are four desktops";
    EXPECT_FALSE(system->switchToDesktop(-1));

    // Activating a minimised window brings it back.
    ASSERT_TRUE(system->switchToDesktop(0));
    ASSERT_TRUE(waitUntil([&] { return system->currentDesktop() == 0; }));
    x->sendRootMessage("_NET_ACTIVE_WINDOW", {2, 0, 0}, small.window());
    EXPECT_TRUE(waitUntil([&] { return find(small.window(), true).has_value(); }));
}

TEST_F(X11WindowSystemWMTest, ShowingAWindowsDesktopReturnsOnceItIsShown) {
    XManagedWindow away(window(editorPID, {40, 60, 300, 200}, "Away"));
    XManagedWindow here(window(viewerPID, {400, 400, 300, 200}, "Here"));
    for (auto* w : {&away, &here}) ASSERT_FALSE(w->error()) << *w->error();
    away.moveToDesktop(2);
    ASSERT_TRUE(waitUntil([&] {
        const auto a = find(away.window());
        return a && !a->onScreen;
    }));
    EXPECT_FALSE(system->showDesktopOfWindow(here.window())) << "its desktop is the one shown";

    // The shown desktop read in a single request of a connection of the test's own.
    const auto reader = x11::Connection::open("test");
    ASSERT_TRUE(reader);
    const Atom current = XInternAtom(reader->display(), "_NET_CURRENT_DESKTOP", False);
    ASSERT_TRUE(system->showDesktopOfWindow(away.window()));
    // At once, not eventually: what the caller reads next already finds the window's desktop.
    EXPECT_EQ(x11::cardinalProperty(reader->display(), reader->root(), current, XA_CARDINAL), 2ul);
    const auto shown = find(away.window());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->onScreen);
}

TEST_F(X11WindowSystemWMTest, TypesGiveLayersAndDocksShrinkTheVisibleFrame) {
    ManagedWindowSpec panel = window(viewerPID, {0, 0, 1280, 30}, "Panel", "DOCK");
    panel.strut = std::array<long, 4>{0, 0, 30, 0};
    XManagedWindow dock(panel);
    XManagedWindow tool(window(editorPID, {600, 300, 200, 200}, "Palette", "UTILITY"));
    ManagedWindowSpec pinned = window(editorPID, {300, 300, 200, 200}, "Pinned");
    pinned.keepAbove = true;
    XManagedWindow above(pinned);
    XManagedWindow wallpaper(window(viewerPID, {0, 0, 1280, 800}, "", "DESKTOP"));
    for (auto* w : {&dock, &tool, &above, &wallpaper}) ASSERT_FALSE(w->error()) << *w->error();

    ASSERT_TRUE(waitUntil([&] {
        return system->visibleFrame({0, 0, 1280, 800}) == Rect{0, 30, 1280, 770};
    })) << "the dock's strut leaves the top 30 points out";
    EXPECT_EQ(system->visibleFrame({640, 0, 640, 800}), (Rect{640, 30, 640, 770}));

    EXPECT_EQ(find(dock.window())->layer, 20);
    EXPECT_EQ(find(tool.window())->layer, 3);
    EXPECT_EQ(find(above.window())->layer, 3);
    const auto desktop = find(wallpaper.window());
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(desktop->isDesktopElement);
    EXPECT_LT(desktop->layer, 0);
    EXPECT_FALSE(find(wallpaper.window(), false, true)) << "desktop elements left out when asked";

    // The viewer owns only a dock and a desktop window: not an application the user works in.
    bool sawViewer = false;
    for (const RunningApplication& app : workspace->runningApplications()) {
        if (app.pid != viewerPID) continue;
        sawViewer = true;
        EXPECT_FALSE(app.regular);
    }
    EXPECT_TRUE(sawViewer);
}

TEST_F(X11WindowSystemWMTest, ActivationAndDesktopChangesAreReportedOnTheMainThread) {
    XManagedWindow draft(window(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow photo(window(viewerPID, {500, 80, 360, 240}, "Photo"));
    for (auto* w : {&draft, &photo}) ASSERT_FALSE(w->error()) << *w->error();
    ASSERT_TRUE(activateAndWait(draft.window()));

    std::atomic<int> activations{0}, spaces{0}, offMain{0};
    const auto a = workspace->addActivationObserver([&] {
        if (!loop->isMainThread()) ++offMain;
        ++activations;
    });
    const auto s = workspace->addSpaceChangeObserver([&] {
        if (!loop->isMainThread()) ++offMain;
        ++spaces;
    });

    ASSERT_TRUE(workspace->activate(viewerPID));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace->frontmostApplication();
        return front && front->pid == viewerPID;
    }));
    EXPECT_EQ(workspace->frontmostApplication()->name, "Example Viewer");
    EXPECT_TRUE(waitUntil([&] { return activations.load() > 0; }));
    EXPECT_FALSE(workspace->activate(4242)) << "a process without windows";

    ASSERT_TRUE(system->switchToDesktop(2));
    EXPECT_TRUE(waitUntil([&] { return spaces.load() > 0; }));

    ASSERT_TRUE(system->setShowingDesktop(true));
    EXPECT_TRUE(waitUntil([&] { return system->showingDesktop() == true; }));
    ASSERT_TRUE(system->setShowingDesktop(false));
    EXPECT_TRUE(waitUntil([&] { return system->showingDesktop() == false; }));

    workspace->removeObserver(a);
    workspace->removeObserver(s);
    const int before = activations.load();
    ASSERT_TRUE(system->switchToDesktop(0));
    ASSERT_TRUE(waitUntil([&] { return system->currentDesktop() == 0; }));
    ASSERT_TRUE(workspace->activate(editorPID));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace->frontmostApplication();
        return front && front->pid == editorPID;
    }));
    // A report already queued before the removal is not delivered either: run the loop once more.
    MainThread::runSync(loop.get(), 20.0, [] { return true; });
    EXPECT_EQ(activations.load(), before);
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(X11WindowSystemWMTest, NewAndRaisedWindowsAreReportedAsStackingChanges) {
    std::atomic<int> stackings{0}, offMain{0};
    const auto id = workspace->addStackingObserver([&] {
        if (!loop->isMainThread()) ++offMain;
        ++stackings;
    });
    XManagedWindow draft(window(editorPID, {40, 60, 400, 300}, "Draft"));
    ASSERT_FALSE(draft.error()) << *draft.error();
    EXPECT_TRUE(waitUntil([&] { return stackings.load() > 0; }));
    XManagedWindow photo(window(viewerPID, {500, 80, 360, 240}, "Photo"));
    ASSERT_TRUE(activateAndWait(photo.window()));
    const int before = stackings.load();
    ASSERT_TRUE(activateAndWait(draft.window()));
    EXPECT_TRUE(waitUntil([&] { return stackings.load() > before; }));
    workspace->removeObserver(id);
    MainThread::runSync(loop.get(), 20.0, [] { return true; });
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(X11WindowSystemWMTest, TestWindowsHonourOrIgnoreCloseRequestsAsTold) {
    ManagedWindowSpec stubborn = window(editorPID, {40, 60, 300, 200}, "Stubborn");
    stubborn.honourDelete = false;
    XManagedWindow keeps(stubborn);
    XManagedWindow closes(window(viewerPID, {400, 60, 300, 200}, "Obedient"));
    for (auto* w : {&keeps, &closes}) ASSERT_FALSE(w->error()) << *w->error();

    for (auto* w : {&keeps, &closes}) x->sendRootMessage("_NET_CLOSE_WINDOW", {0, 2}, w->window());
    ASSERT_TRUE(keeps.waitForDeleteRequests(1));
    ASSERT_TRUE(closes.waitForDeleteRequests(1));
    EXPECT_TRUE(closes.destroyed());
    EXPECT_TRUE(waitUntil([&] { return !find(closes.window()).has_value(); }));
    EXPECT_FALSE(keeps.destroyed());
    const auto kept = find(keeps.window(), true);
    ASSERT_TRUE(kept) << "still mapped and listed";
    EXPECT_EQ(kept->title, "Stubborn");
}

TEST_F(X11WindowSystemWMTest, WindowsOfTwoClientProcessesNameTheirOwners) {
    XClientProcess editor("TavlinEditor", "Notes — Editor", {60, 80, 400, 300});
    XClientProcess viewer("TavlinViewer", "Picture", {520, 100, 300, 200});
    for (auto* p : {&editor, &viewer}) ASSERT_FALSE(p->error()) << *p->error();
    ASSERT_NE(editor.pid(), viewer.pid());

    ASSERT_TRUE(activateAndWait(viewer.window()));
    ASSERT_TRUE(activateAndWait(editor.window()));
    const auto list = system->windowList(true, true);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].windowID, editor.window());
    EXPECT_EQ(list[0].pid, editor.pid());
    EXPECT_EQ(list[0].ownerName, "Example Editor");
    EXPECT_EQ(list[0].title, "Notes — Editor");
    EXPECT_EQ(list[1].windowID, viewer.window());
    EXPECT_EQ(list[1].pid, viewer.pid());
    EXPECT_EQ(list[1].ownerName, "Example Viewer");

    const auto apps = workspace->runningApplications();
    ASSERT_GE(apps.size(), 2u);
    EXPECT_EQ(apps[0].pid, editor.pid());
    EXPECT_EQ(apps[1].pid, viewer.pid());
    ASSERT_TRUE(workspace->activate(viewer.pid()));
    EXPECT_TRUE(waitUntil([&] {
        const auto front = workspace->frontmostApplication();
        return front && front->pid == viewer.pid() && front->name == "Example Viewer";
    }));
}

}  // namespace
}  // namespace tavlin
