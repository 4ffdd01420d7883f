// The window level of the accessibility tree under a real window manager (openbox): what applications
// and windows read, what writes the window manager applies, the buttons, and the change reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "base/main_thread.h"
#include "platform/x11/x11_window_accessibility.h"
#include "tests/support/main_loop_thread.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_client_process.h"
#include "tests/support/x11/x_managed_window.h"
#include "tests/support/x11/x_wm_test.h"

namespace tavlin {
namespace {

constexpr int32_t editorPID = 1000011;
constexpr int32_t viewerPID = 1000012;
// Only guards against a lost reply: a loaded machine may take long, a working one returns at once.
constexpr double writeGuard = 10;

class X11WindowAccessibilityWMTest : public XWindowManagerTest {
  protected:
    void SetUp() override {
        XWindowManagerTest::SetUp();
        if (HasFatalFailure()) return;
        mainLoop.emplace();
        ax.emplace(nullptr, mainLoop->loop());
        ASSERT_TRUE(ax->isTrusted()) << "openbox answers _NET_SUPPORTING_WM_CHECK";
    }
    void TearDown() override {
        mainLoop.reset();
        ax.reset();
        XWindowManagerTest::TearDown();
    }

    static ManagedWindowSpec spec(int32_t pid, Rect area, std::string title, std::string type = {}) {
        return managedWindowSpec(pid, area, std::move(title), std::move(type));
    }

    AccessibilityElement app(int32_t pid) { return *ax->applicationElement(pid); }
    AccessibilityElement element(int32_t pid, const XManagedWindow& window) {
        const auto e = X11WindowAccessibility::windowElement(pid, window.window());
        ax->setMessagingTimeout(*e, writeGuard);
        return *e;
    }
    std::vector<AccessibilityElement> windows(int32_t pid) {
        const auto value = ax->attribute(app(pid), "AXWindows");
        if (!value) return {};
        return std::get<std::vector<AccessibilityElement>>(*value);
    }
    std::optional<AccessibilityValue> read(AccessibilityElement e, const char* name) {
        return ax->attribute(e, name);
    }
    std::optional<bool> flag(AccessibilityElement e, const char* name) {
        const auto value = read(e, name);
        if (!value) return std::nullopt;
        return std::get<bool>(*value);
    }
    Rect frame(AccessibilityElement e) {
        const auto position = read(e, "AXPosition");
        const auto size = read(e, "AXSize");
        if (!position || !size) return {};
        const Point p = std::get<Point>(*position);
        const Size s = std::get<Size>(*size);
        return {p.x, p.y, s.width, s.height};
    }
    std::optional<MainLoopThread> mainLoop;
    std::optional<X11WindowAccessibility> ax;
};

TEST_F(X11WindowAccessibilityWMTest, ApplicationsListTheirWindowsAndNameTheFocusedOne) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft — Editor"));
    XManagedWindow find_(spec(editorPID, {200, 300, 300, 180}, "Find", "DIALOG"));
    ManagedWindowSpec sheet = spec(editorPID, {260, 120, 300, 160}, "Save changes?");
    sheet.transientFor = find_.window();
    XManagedWindow save(sheet);
    XManagedWindow palette(spec(editorPID, {700, 60, 220, 300}, "Palette", "UTILITY"));
    XManagedWindow away(spec(editorPID, {700, 400, 300, 200}, "Away"));
    XManagedWindow photo(spec(viewerPID, {500, 80, 360, 240}, "photo.png"));
    for (auto* w : {&draft, &find_, &save, &palette, &away, &photo}) ASSERT_FALSE(w->error()) << *w->error();

    away.moveToDesktop(1);
    for (auto* w : {&palette, &save, &find_, &draft}) ASSERT_TRUE(activateAndWait(w->window()));
    const auto draftEl = element(editorPID, draft), findEl = element(editorPID, find_),
               saveEl = element(editorPID, save), paletteEl = element(editorPID, palette);
    ASSERT_TRUE(waitUntil([&] { return windows(editorPID).size() == 4; })) << "the window on desktop 2 is left out";
    // The window manager keeps a transient window just above the one it belongs to.
    EXPECT_EQ(windows(editorPID), (std::vector<AccessibilityElement>{draftEl, saveEl, findEl, paletteEl}));
    EXPECT_EQ(ax->elementAttribute(app(editorPID), "AXFocusedWindow"), draftEl);
    EXPECT_EQ(ax->elementAttribute(app(editorPID), "AXMainWindow"), draftEl);
    EXPECT_EQ(flag(app(editorPID), "AXFrontmost"), true);
    EXPECT_EQ(flag(app(viewerPID), "AXFrontmost"), false);
    EXPECT_EQ(ax->pid(draftEl), editorPID);

    struct Expected {
        AccessibilityElement window;
        const char* subrole;
        const char* title;
        bool main;
    };
    for (const Expected& e : {Expected{draftEl, "AXStandardWindow", "Draft — Editor", true},
                              Expected{findEl, "AXDialog", "Find", false},
                              Expected{saveEl, "AXDialog", "Save changes?", false},
                              Expected{paletteEl, "AXFloatingWindow", "Palette", false}}) {
        EXPECT_EQ(ax->stringAttribute(e.window, "AXRole"), "AXWindow") << e.title;
        EXPECT_EQ(ax->stringAttribute(e.window, "AXSubrole"), e.subrole) << e.title;
        EXPECT_EQ(ax->stringAttribute(e.window, "AXTitle"), e.title);
        EXPECT_EQ(flag(e.window, "AXMain"), e.main) << e.title;
        EXPECT_EQ(flag(e.window, "AXFocused"), e.main) << e.title;
        EXPECT_EQ(flag(e.window, "AXMinimized"), false) << e.title;
        EXPECT_EQ(flag(e.window, "AXFullScreen"), false) << e.title;
        EXPECT_EQ(ax->actionNames(e.window), std::vector<std::string>{"AXRaise"}) << e.title;
        // Nothing below a window, and none of what only applications' own trees answer.
        for (const char* absent : {"AXChildren", "AXDocument", "AXFocusedUIElement", "AXValue"})
            EXPECT_FALSE(read(e.window, absent)) << e.title << " " << absent;
    }
    const auto draftFrame = frame(draftEl);
    EXPECT_EQ(draftFrame, draft.serverFrame()) << "the outer frame, decorations included";
    EXPECT_GT(draftFrame.height, 300);
    for (const char* absent : {"AXEnhancedUserInterface", "AXManualAccessibility", "AXFocusedUIElement", "AXMenuBar"})
        EXPECT_FALSE(read(app(editorPID), absent)) << absent;
    EXPECT_FALSE(ax->elementAtPoint(draftFrame.center(), 1));
    EXPECT_FALSE(ax->parameterizedAttribute(draftEl, "AXStringForRange", TextRange{0, 1}));

    // With the viewer in front, the editor's focused window is its frontmost one.
    ASSERT_TRUE(activateAndWait(photo.window()));
    EXPECT_EQ(ax->elementAttribute(app(editorPID), "AXFocusedWindow"), draftEl);
    EXPECT_EQ(flag(app(editorPID), "AXFrontmost"), false);
    EXPECT_EQ(flag(draftEl, "AXFocused"), false);
    EXPECT_EQ(flag(draftEl, "AXMain"), true);

    // A minimised window stays listed, minimised, and stops being the main one.
    draft.minimize();
    ASSERT_TRUE(waitUntil([&] { return flag(draftEl, "AXMinimized") == true; }));
    EXPECT_EQ(windows(editorPID).size(), 4u);
    EXPECT_EQ(ax->elementAttribute(app(editorPID), "AXMainWindow"), saveEl);

    draft.setTitle("Draft 2");
    EXPECT_EQ(ax->stringAttribute(draftEl, "AXTitle"), "Draft 2");
    EXPECT_FALSE(read(*X11WindowAccessibility::windowElement(viewerPID, draft.window()), "AXTitle"))
        << "a window read through another process's element";
}

TEST_F(X11WindowAccessibilityWMTest, TheWindowInFrontAtAPointFollowsTheStackingOrder) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow photo(spec(viewerPID, {200, 160, 360, 240}, "photo.png"));
    XManagedWindow away(focusedOnlyWhenAsked(spec(editorPID, {600, 500, 200, 100}, "Away")));
    for (auto* w : {&draft, &photo, &away}) ASSERT_FALSE(w->error()) << *w->error();
    away.moveToDesktop(1);
    const auto draftEl = element(editorPID, draft), photoEl = element(viewerPID, photo);
    const Rect draftFrame = draft.serverFrame(), photoFrame = photo.serverFrame();
    const Point overlap{photoFrame.x + 20, photoFrame.y + 20};
    ASSERT_TRUE(draftFrame.contains(overlap));

    const auto frontAt = [&](Point p) -> std::optional<AccessibilityElement> {
        const auto front = ax->frontWindowAt(p);
        if (!front) return std::nullopt;
        return front->element;
    };
    ASSERT_TRUE(activateAndWait(photo.window()));
    EXPECT_TRUE(waitUntil([&] { return frontAt(overlap) == photoEl; }));
    // Its process and frame are the window's own; the active window reads the same way.
    EXPECT_EQ(ax->frontWindowAt(overlap), (StackedWindow{photoEl, viewerPID, frame(photoEl)}));
    EXPECT_EQ(ax->activeWindow(), (StackedWindow{photoEl, viewerPID, frame(photoEl)}));
    ASSERT_TRUE(activateAndWait(draft.window()));
    EXPECT_TRUE(waitUntil([&] { return frontAt(overlap) == draftEl; }));
    // Where only one lies, that one; minimised, on another desktop or nowhere, none.
    EXPECT_EQ(frontAt({photoFrame.maxX() - 5, photoFrame.maxY() - 5}), photoEl);
    EXPECT_EQ(frontAt({draftFrame.x + 5, draftFrame.y + 5}), draftEl);
    EXPECT_EQ(frontAt({650, 550}), std::nullopt);
    draft.minimize();
    EXPECT_TRUE(waitUntil([&] { return frontAt(overlap) == photoEl; }));
    EXPECT_TRUE(waitUntil([&] { return !ax->frontWindowAt({draftFrame.x + 5, draftFrame.y + 5}); }));
}

TEST_F(X11WindowAccessibilityWMTest, FrameWritesReadBackAtOnce) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    ManagedWindowSpec fixedSpec = spec(editorPID, {600, 300, 320, 200}, "About");
    fixedSpec.minSize = fixedSpec.maxSize = Size{320, 200};
    XManagedWindow fixed(fixedSpec);
    for (auto* w : {&draft, &fixed}) ASSERT_FALSE(w->error()) << *w->error();
    const auto draftEl = element(editorPID, draft), fixedEl = element(editorPID, fixed);

    EXPECT_TRUE(ax->isAttributeSettable(draftEl, "AXPosition"));
    EXPECT_TRUE(ax->isAttributeSettable(draftEl, "AXSize"));
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", Point{300, 200}));
    EXPECT_EQ(read(draftEl, "AXPosition"), AccessibilityValue(Point{300, 200}));
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXSize", Size{500, 350}));
    EXPECT_EQ(frame(draftEl), (Rect{300, 200, 500, 350}));
    EXPECT_EQ(draft.serverFrame(), (Rect{300, 200, 500, 350}));
    EXPECT_FALSE(ax->setAttribute(draftEl, "AXPosition", Size{1, 1})) << "a value of another kind";

    // A frame written to a maximised window ends its maximisation.
    const auto zoom = ax->elementAttribute(draftEl, "AXZoomButton");
    ASSERT_TRUE(zoom);
    ax->setMessagingTimeout(*zoom, writeGuard);
    ASSERT_TRUE(ax->performAction(*zoom, "AXPress"));
    // The window manager sets the state first and lays the window out after it.
    EXPECT_TRUE(waitUntil([&] { return frame(draftEl) != Rect{300, 200, 500, 350}; })) << "maximised";
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", Point{120, 140}));
    EXPECT_EQ(read(draftEl, "AXPosition"), AccessibilityValue(Point{120, 140}));
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXSize", Size{420, 260}));
    EXPECT_EQ(frame(draftEl), (Rect{120, 140, 420, 260}));

    // A window whose minimum and maximum sizes are equal moves but keeps its size.
    EXPECT_TRUE(ax->isAttributeSettable(fixedEl, "AXPosition"));
    EXPECT_FALSE(ax->isAttributeSettable(fixedEl, "AXSize"));
    const Rect before = frame(fixedEl);
    EXPECT_FALSE(ax->setAttribute(fixedEl, "AXSize", Size{600, 400}));
    EXPECT_FALSE(ax->elementAttribute(fixedEl, "AXZoomButton"));
    ASSERT_TRUE(ax->setAttribute(fixedEl, "AXPosition", Point{500, 100}));
    EXPECT_EQ(frame(fixedEl), (Rect{500, 100, before.width, before.height}));
}

// A drag writes the frame many times in a row; each write must still see what changed in between,
// whoever changed it, the moment it asks.
TEST_F(X11WindowAccessibilityWMTest, WritesInARowHeedWhatChangedBetweenThem) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    ASSERT_FALSE(draft.error()) << *draft.error();
    const auto draftEl = element(editorPID, draft);
    for (int i = 1; i <= 12; ++i) {
        const Point to{100.0 + 7 * i, 120.0 + 3 * i};
        ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", to)) << i;
        const Rect now = draft.serverFrame();
        EXPECT_EQ((Point{now.x, now.y}), to) << i;
    }

    // Moved by another program just before: a write to where the window was puts it back.
    const Rect was = draft.serverFrame();
    constexpr long northWestGravity = 1, moveXY = (1 << 8) | (1 << 9), fromPager = 2 << 12;
    x->sendRootMessage("_NET_MOVERESIZE_WINDOW", {northWestGravity | moveXY | fromPager, 500, 400, 0, 0},
                       draft.window());
    ASSERT_TRUE(waitUntil([&] { return draft.serverFrame() != was; }));
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", Point{was.x, was.y}));
    EXPECT_EQ(draft.serverFrame(), was);

    // Maximised by a press just before: the next write restores it first.
    const auto zoom = ax->elementAttribute(draftEl, "AXZoomButton");
    ASSERT_TRUE(zoom);
    ax->setMessagingTimeout(*zoom, writeGuard);
    ASSERT_TRUE(ax->performAction(*zoom, "AXPress"));
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", Point{200, 150}));
    EXPECT_EQ(draft.serverFrame(), (Rect{200, 150, was.width, was.height}));

    // Handed to another process in the middle of a drag: writes through the old owner's element stop,
    // the new owner's work.
    const Point here{200, 150};
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", Point{210, 150}));
    ASSERT_TRUE(ax->setAttribute(draftEl, "AXPosition", here));
    draft.setRawProperty("_NET_WM_PID", "CARDINAL", std::vector<long>{viewerPID});
    EXPECT_TRUE(waitUntil([&] { return !ax->setAttribute(draftEl, "AXPosition", here); }));
    const auto viewerEl = element(viewerPID, draft);
    ASSERT_TRUE(ax->setAttribute(viewerEl, "AXPosition", Point{260, 170}));
    EXPECT_EQ(draft.serverFrame(), (Rect{260, 170, was.width, was.height}));

    // Gone just after a write: the next one fails.
    std::optional<XManagedWindow> brief(std::in_place, spec(editorPID, {600, 300, 300, 200}, "Brief"));
    ASSERT_FALSE(brief->error()) << *brief->error();
    const auto briefEl = element(editorPID, *brief);
    ASSERT_TRUE(ax->setAttribute(briefEl, "AXPosition", Point{620, 320}));
    brief.reset();
    EXPECT_FALSE(ax->setAttribute(briefEl, "AXPosition", Point{630, 330}));
}

TEST_F(X11WindowAccessibilityWMTest, WritesThroughAnotherProcesssElementChangeNothing) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow notes(spec(editorPID, {500, 60, 300, 200}, "Notes"));
    for (auto* w : {&draft, &notes}) ASSERT_FALSE(w->error()) << *w->error();
    const auto draftEl = element(editorPID, draft);
    ASSERT_TRUE(ax->setAttribute(element(editorPID, notes), "AXMain", true));
    const Rect before = frame(draftEl);

    // The window manager would apply each of these; the window is not the named process's.
    const auto foreign = *X11WindowAccessibility::windowElement(viewerPID, draft.window());
    ax->setMessagingTimeout(foreign, writeGuard);
    const std::pair<const char*, AccessibilityValue> writes[] = {
        {"AXPosition", Point{300, 200}}, {"AXSize", Size{500, 350}}, {"AXMinimized", true},
        {"AXFullScreen", true},          {"AXMain", true},           {"AXFocused", true}};
    for (const auto& [name, value] : writes) {
        EXPECT_FALSE(ax->isAttributeSettable(foreign, name)) << name;
        EXPECT_FALSE(ax->setAttribute(foreign, name, value)) << name;
    }
    EXPECT_EQ(frame(draftEl), before);
    EXPECT_EQ(draft.serverFrame(), before);
    EXPECT_EQ(flag(draftEl, "AXMinimized"), false);
    EXPECT_EQ(flag(draftEl, "AXFullScreen"), false);
    EXPECT_EQ(flag(draftEl, "AXFocused"), false);
}

TEST_F(X11WindowAccessibilityWMTest, FullScreenSetAndReset) {
    XManagedWindow movie(spec(viewerPID, {100, 100, 480, 270}, "Movie"));
    ASSERT_FALSE(movie.error()) << *movie.error();
    const auto movieEl = element(viewerPID, movie);
    const Rect before = frame(movieEl);

    ASSERT_TRUE(ax->isAttributeSettable(movieEl, "AXFullScreen"));
    ASSERT_TRUE(ax->setAttribute(movieEl, "AXFullScreen", true));
    EXPECT_EQ(flag(movieEl, "AXFullScreen"), true);
    // The window manager lays the window out after it flags the state; its frame follows shortly.
    EXPECT_TRUE(waitUntil([&] { return frame(movieEl) == Rect{0, 0, 1280, 800}; }))
        << "the whole screen, undecorated";
    ASSERT_TRUE(ax->setAttribute(movieEl, "AXFullScreen", false));
    EXPECT_EQ(flag(movieEl, "AXFullScreen"), false);
    EXPECT_TRUE(waitUntil([&] { return frame(movieEl) == before; }));

    // The button toggles it the same way.
    const auto button = ax->elementAttribute(movieEl, "AXFullScreenButton");
    ASSERT_TRUE(button);
    ax->setMessagingTimeout(*button, writeGuard);
    EXPECT_EQ(ax->stringAttribute(*button, "AXSubrole"), "AXFullScreenButton");
    ASSERT_TRUE(ax->performAction(*button, "AXPress"));
    EXPECT_EQ(flag(movieEl, "AXFullScreen"), true);
    ASSERT_TRUE(ax->performAction(*button, "AXPress"));
    EXPECT_EQ(flag(movieEl, "AXFullScreen"), false);
}

TEST_F(X11WindowAccessibilityWMTest, CloseAsksTheClientAndMinimiseHides) {
    XClientProcess obedient("TavlinViewer", "Obedient", {40, 60, 300, 200});
    XClientProcess stubborn("TavlinEditor", "Stubborn", {400, 60, 300, 200}, false);
    ManagedWindowSpec keepsSpec = spec(editorPID, {400, 400, 300, 200}, "Keeps");
    keepsSpec.honourDelete = false;
    XManagedWindow keeps(keepsSpec);
    XManagedWindow other(spec(viewerPID, {40, 400, 300, 200}, "Other"));
    for (auto* p : {&obedient, &stubborn}) ASSERT_FALSE(p->error()) << *p->error();
    for (auto* w : {&keeps, &other}) ASSERT_FALSE(w->error()) << *w->error();

    const auto closeButton = [&](int32_t pid, uint32_t window) {
        const auto button =
            ax->elementAttribute(*X11WindowAccessibility::windowElement(pid, window), "AXCloseButton");
        EXPECT_TRUE(button);
        if (button) {
            EXPECT_EQ(ax->stringAttribute(*button, "AXRole"), "AXButton");
            EXPECT_EQ(ax->actionNames(*button), std::vector<std::string>{"AXPress"});
        }
        return button.value_or(AccessibilityElement{});
    };
    const auto obedientClose = closeButton(obedient.pid(), obedient.window());
    const auto stubbornClose = closeButton(stubborn.pid(), stubborn.window());
    const auto keepsClose = closeButton(editorPID, keeps.window());
    EXPECT_EQ(stubbornClose, closeButton(stubborn.pid(), stubborn.window())) << "ids are stable";
    for (auto button : {obedientClose, stubbornClose, keepsClose}) EXPECT_TRUE(ax->performAction(button, "AXPress"));

    ASSERT_TRUE(keeps.waitForDeleteRequests(1)) << "the window manager sends WM_DELETE_WINDOW";
    const auto obedientEl = *X11WindowAccessibility::windowElement(obedient.pid(), obedient.window());
    EXPECT_TRUE(waitUntil([&] { return !read(obedientEl, "AXRole"); })) << "its client closed it";
    EXPECT_TRUE(windows(obedient.pid()).empty());
    EXPECT_FALSE(keeps.destroyed());
    const auto stubbornEl = *X11WindowAccessibility::windowElement(stubborn.pid(), stubborn.window());
    EXPECT_EQ(windows(stubborn.pid()), std::vector<AccessibilityElement>{stubbornEl});
    EXPECT_EQ(flag(stubbornEl, "AXMinimized"), false);
    EXPECT_TRUE(stubborn.running());
    EXPECT_FALSE(ax->performAction(obedientClose, "AXPress")) << "the window is gone";

    const auto otherEl = element(viewerPID, other);
    const auto minimize = ax->elementAttribute(otherEl, "AXMinimizeButton");
    ASSERT_TRUE(minimize);
    ax->setMessagingTimeout(*minimize, writeGuard);
    ASSERT_TRUE(ax->performAction(*minimize, "AXPress"));
    EXPECT_EQ(flag(otherEl, "AXMinimized"), true);
    ASSERT_TRUE(ax->setAttribute(otherEl, "AXMinimized", false));
    EXPECT_EQ(flag(otherEl, "AXMinimized"), false);
}

TEST_F(X11WindowAccessibilityWMTest, RaiseMainAndFrontmostActivate) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow notes(spec(editorPID, {300, 200, 400, 300}, "Notes"));
    XManagedWindow photo(spec(viewerPID, {500, 80, 360, 240}, "Photo"));
    for (auto* w : {&draft, &notes, &photo}) ASSERT_FALSE(w->error()) << *w->error();
    const auto draftEl = element(editorPID, draft), notesEl = element(editorPID, notes);
    ax->setMessagingTimeout(app(editorPID), writeGuard);

    struct Case {
        const char* how;
        std::function<bool()> act;
        uint32_t expected;
    };
    const Case cases[] = {
        {"AXRaise", [&] { return ax->performAction(draftEl, "AXRaise"); }, draft.window()},
        {"AXMain", [&] { return ax->setAttribute(notesEl, "AXMain", true); }, notes.window()},
        {"AXFocused", [&] { return ax->setAttribute(draftEl, "AXFocused", true); }, draft.window()},
        // The application brings up its frontmost window, which the raise above made Draft.
        {"AXFrontmost", [&] { return ax->setAttribute(app(editorPID), "AXFrontmost", true); }, draft.window()},
    };
    ASSERT_TRUE(activateAndWait(notes.window()));
    ASSERT_TRUE(activateAndWait(draft.window()));
    for (const Case& c : cases) {
        ASSERT_TRUE(activateAndWait(photo.window())) << c.how;
        ASSERT_TRUE(c.act()) << c.how;
        EXPECT_EQ(x->activeWindow(), c.expected) << c.how << ": the write returns once applied";
    }
    EXPECT_FALSE(ax->setAttribute(app(editorPID), "AXFrontmost", false)) << "only the front can be asked for";
    EXPECT_FALSE(ax->setAttribute(*ax->applicationElement(4242), "AXFrontmost", true)) << "no windows";
}

TEST_F(X11WindowAccessibilityWMTest, ActivationAndTitleChangesAreReportedOnTheMainThread) {
    XManagedWindow draft(spec(editorPID, {40, 60, 400, 300}, "Draft"));
    XManagedWindow photo(spec(viewerPID, {500, 80, 360, 240}, "Photo"));
    for (auto* w : {&draft, &photo}) ASSERT_FALSE(w->error()) << *w->error();
    ASSERT_TRUE(activateAndWait(photo.window()));

    std::mutex mutex;
    std::vector<std::pair<AccessibilityElement, std::string>> reports;
    std::atomic<int> offMain{0};
    const uint64_t id = ax->subscribe(editorPID, [&](AccessibilityElement e, const std::string& name) {
        if (!mainLoop->loop()->isMainThread()) ++offMain;
        std::lock_guard lock(mutex);
        reports.emplace_back(e, name);
    });
    ASSERT_NE(id, 0u);
    const auto has = [&](AccessibilityElement e, const std::string& name) {
        std::lock_guard lock(mutex);
        return std::find(reports.begin(), reports.end(), std::make_pair(e, name)) != reports.end();
    };
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return reports.size();
    };
    const auto draftEl = element(editorPID, draft);

    ASSERT_TRUE(activateAndWait(draft.window()));
    EXPECT_TRUE(waitUntil([&] { return has(draftEl, "AXFocusedWindowChanged"); }));
    EXPECT_TRUE(waitUntil([&] { return has(draftEl, "AXMainWindowChanged"); }));
    draft.setTitle("Draft — edited");
    EXPECT_TRUE(waitUntil([&] { return has(draftEl, "AXTitleChanged"); }));

    // A window that comes later is followed too; the other process's changes are not reported.
    XManagedWindow later(spec(editorPID, {300, 300, 300, 200}, "Later"));
    ASSERT_FALSE(later.error()) << *later.error();
    const auto laterEl = element(editorPID, later);
    ASSERT_TRUE(waitUntil([&] {
        later.setTitle("Later " + std::to_string(count()));
        return has(laterEl, "AXTitleChanged");
    }));
    photo.setTitle("Photo 2");
    ASSERT_TRUE(activateAndWait(photo.window()));
    MainThread::runSync(mainLoop->loop().get(), 20.0, [] { return true; });
    {
        std::lock_guard lock(mutex);
        for (const auto& [e, name] : reports) EXPECT_EQ(ax->pid(e), editorPID) << name;
    }

    ax->unsubscribe(id);
    const size_t before = count();
    draft.setTitle("Draft — after");
    ASSERT_TRUE(activateAndWait(draft.window()));
    MainThread::runSync(mainLoop->loop().get(), 20.0, [] { return true; });
    EXPECT_EQ(count(), before);
    EXPECT_EQ(offMain.load(), 0);
}

}  // namespace
}  // namespace tavlin
