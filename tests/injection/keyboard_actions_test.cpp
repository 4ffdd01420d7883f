#include "TavlinMac/injection/keyboard_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/injection/key_actions_rig.h"

namespace tavlin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const std::string altDown = "KEY FLAGS 58 flags=0x80000";
const std::string altUp = "KEY FLAGS 58 flags=0x0";
const std::string tabDown = "KEY DOWN 48 flags=0x80000";
const std::string tabUp = "KEY UP 48 flags=0x80000";

// Times of the posted events, relative to the first.
std::vector<double> offsets(const std::vector<PostedEvent>& events) {
    std::vector<double> out;
    for (const PostedEvent& e : events) out.push_back(std::round((e.at - events.front().at) * 1e6) / 1e3);
    return out;
}

// ---- App switcher ----

TEST(AppSwitcher, HeldStepsPressAltOnceAndTheWatchdogLetsGo25sAfterTheLastStep) {
    KeyActionsRig rig;
    for (int i = 0; i < 3; ++i) {
        rig.onKeyLane([&] { rig.actions().holdAppSwitch(true, 1); });
        rig.rig.settle(1.0);
    }
    EXPECT_THAT(rig.events(), ElementsAre(altDown, tabDown, tabUp, tabDown, tabUp, tabDown, tabUp));
    const std::vector<double> at = offsets(rig.rig.poster->events());
    EXPECT_THAT(at, ElementsAre(0, 6, 10, 1010, 1014, 2014, 2018));

    // The last step ended 1 s ago: 23.99 s later the switcher is still held, by 25 s it is let go.
    rig.rig.settle(23.99);
    EXPECT_EQ(rig.events().size(), 7u);
    rig.rig.settle(0.02);
    rig.rig.settle();
    EXPECT_EQ(rig.events().back(), altUp);
    EXPECT_NEAR(rig.rig.poster->events().back().at - rig.rig.poster->events()[6].at, 25.0, 0.011);
}

TEST(AppSwitcher, BackwardStepsHoldShiftAroundEachTab) {
    KeyActionsRig rig;
    rig.onKeyLane([&] { rig.actions().holdAppSwitch(false, 2); });
    const std::vector<std::string> backStep = {"KEY FLAGS 56 flags=0xa0000", "KEY DOWN 48 flags=0xa0000",
                                               "KEY UP 48 flags=0xa0000", "KEY FLAGS 56 flags=0x80000"};
    std::vector<std::string> expected = {altDown};
    expected.insert(expected.end(), backStep.begin(), backStep.end());
    expected.insert(expected.end(), backStep.begin(), backStep.end());
    EXPECT_THAT(rig.events(), ElementsAreArray(expected));
    // 6 ms after Alt; 3, 4, 3 ms inside a step; 15 ms after each step of a multi-step call.
    EXPECT_THAT(offsets(rig.rig.poster->events()), ElementsAre(0, 6, 9, 13, 16, 31, 34, 38, 41));
}

TEST(AppSwitcher, StepCountsAreClampedToOneThroughEight) {
    for (const auto& [steps, tabs] : {std::pair{0, 1}, std::pair{-3, 1}, std::pair{12, 8}}) {
        SCOPED_TRACE(steps);
        KeyActionsRig rig;
        rig.onKeyLane([&, steps = steps] { rig.actions().holdAppSwitch(true, steps); });
        const std::vector<std::string> lines = rig.events();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), tabDown), tabs);
    }
}

TEST(AppSwitcher, QuickSwitchLetsAHeldSwitcherGoThenPostsAWholeCombination) {
    KeyActionsRig rig;
    rig.onKeyLane([&] { rig.actions().holdAppSwitch(true, 1); });
    rig.clear();
    const uint64_t start = rig.nowNs();
    rig.onKeyLane([&] { rig.actions().quickAppSwitch(true); });
    EXPECT_THAT(rig.events(), ElementsAre(altUp));
    EXPECT_THAT(rig.hookLines(), ElementsAre("postKeyCombo opt+tab 1"));
    EXPECT_EQ(rig.nowNs() - start, 6'000'000u) << "6 ms between the release and the combination";
    // The watchdog went with the release.
    rig.clear();
    rig.rig.settle(30);
    EXPECT_THAT(rig.events(), IsEmpty());

    // Idle, backwards: only the combination, with Shift.
    rig.onKeyLane([&] { rig.actions().quickAppSwitch(false); });
    EXPECT_THAT(rig.events(), IsEmpty());
    EXPECT_THAT(rig.hookLines(), ElementsAre("postKeyCombo opt+shift+tab 1"));
}

TEST(AppSwitcher, CancelEscapesAHeldSwitcherAndDoesNothingWhenIdle) {
    KeyActionsRig rig;
    rig.onKeyLane([&] { rig.actions().cancelAppSwitch(); });
    EXPECT_THAT(rig.events(), IsEmpty());

    rig.onKeyLane([&] { rig.actions().holdAppSwitch(true, 1); });
    rig.clear();
    rig.onKeyLane([&] { rig.actions().cancelAppSwitch(); });
    EXPECT_THAT(rig.events(), ElementsAre("KEY DOWN 53 flags=0x80000", "KEY UP 53 flags=0x80000", altUp));
    rig.clear();
    rig.rig.settle(30);
    EXPECT_THAT(rig.events(), IsEmpty());
    // Idle again: a second cancel and a release post nothing.
    rig.onKeyLane([&] {
        rig.actions().cancelAppSwitch();
        rig.actions().releaseAppSwitcher();
    });
    EXPECT_THAT(rig.events(), IsEmpty());
}

TEST(AppSwitcher, ALeftPressReleasesAHeldSwitcher) {
    KeyActionsRig rig;
    rig.onKeyLane([&] { rig.actions().holdAppSwitch(true, 1); });
    rig.clear();
    rig.engine().buttonDown(EngineMouseButton::left);
    rig.rig.settle();
    EXPECT_THAT(rig.events(), Contains(altUp));
    rig.clear();
    rig.rig.settle(30);
    EXPECT_THAT(rig.events(), IsEmpty());
}

TEST(AppSwitcher, AFrontApplicationChangeReleasesTheSwitcherThenTellsTheRail) {
    KeyActionsRig rig;
    rig.onKeyLane([&] { rig.actions().holdAppSwitch(true, 1); });
    rig.clear();
    rig.engine().frontAppDidChange(77, "org.example.editor");
    EXPECT_THAT(rig.events(), ElementsAre(altUp));
    EXPECT_THAT(rig.hookLines(),
                ElementsAre("invalidateMenuCache 77", "frontAppChanged 77 org.example.editor"));

    rig.clear();
    rig.engine().frontAppDidChange(0, "");
    EXPECT_THAT(rig.events(), IsEmpty());
    EXPECT_THAT(rig.hookLines(), ElementsAre("invalidateMenuCache all", "frontAppChanged 0 "));
}

TEST(FrontAppChange, DropsOtherApplicationsScrollAnchorsAndRereadsTheRelativeMouseWish) {
    struct Case {
        int32_t anchorPID;
        int32_t frontPID;
        bool kept;
    };
    for (const Case& c : {Case{7, 7, true}, Case{7, 8, false}, Case{0, 7, false}, Case{7, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.anchorPID) + " -> " + std::to_string(c.frontPID));
        KeyActionsRig rig;
        rig.engine().moveRelative(0, 1.0, 1, 1, 0);
        rig.rig.settle();
        const ScopedScrollAnchor anchor{c.anchorPID, {501, 300}, rig.nowNs()};
        rig.engine().scrollAnchors() = {anchor, anchor};
        const int queries = rig.rig.workspace->frontQueries();
        rig.engine().frontAppDidChange(c.frontPID, "");
        rig.rig.settle(0.1);
        EXPECT_EQ(rig.engine().scrollAnchors().clickedOmniAnchor.has_value(), c.kept);
        EXPECT_EQ(rig.engine().scrollAnchors().postClickGlobalLatch.has_value(), c.kept);
        // Within a second of the last check, only the change makes the next move ask again.
        rig.engine().moveRelative(0, 1.0, 1, 1, 0);
        rig.rig.settle();
        EXPECT_EQ(rig.rig.workspace->frontQueries(), queries + 1);
    }
}

// ---- Media keys ----

TEST(MediaKeys, PairsOfSystemEventsRepeatedAtMostEightTimes) {
    struct Case {
        int keyType;
        int repeat;
        std::string down;
        std::string up;
        size_t pairs;
    };
    const std::vector<Case> cases = {
        {KeyboardActions::mediaNext, 12, "SYSTEM 8 flags=0xa00 data1=0x110a00 data2=-1",
         "SYSTEM 8 flags=0xb00 data1=0x110b00 data2=-1", 8},
        {KeyboardActions::mediaPlayPause, 20, "SYSTEM 8 flags=0xa00 data1=0x100a00 data2=-1",
         "SYSTEM 8 flags=0xb00 data1=0x100b00 data2=-1", 8},
        {KeyboardActions::mediaPrevious, 0, "SYSTEM 8 flags=0xa00 data1=0x120a00 data2=-1",
         "SYSTEM 8 flags=0xb00 data1=0x120b00 data2=-1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyType);
        KeyActionsRig rig;
        rig.onKeyLane([&] { rig.actions().postMediaKey(c.keyType, c.repeat); });
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.pairs; ++i) {
            expected.push_back(c.down);
            expected.push_back(c.up);
        }
        EXPECT_THAT(rig.events(), ElementsAreArray(expected));
        // Posted back to back.
        for (const PostedEvent& e : rig.rig.poster->events())
            EXPECT_EQ(e.at, rig.rig.poster->events().front().at);
    }
}

// ---- Zoom ----

constexpr int32_t appPID = 4242;

RunningApplication app(std::string identifier, std::string name = "", int32_t pid = appPID) {
    return {std::move(identifier), std::move(name), pid};
}

AppMenuCapabilities zoomMenu(std::string in, std::string out) {
    AppMenuCapabilities caps;
    caps.zoomInSpec = std::move(in);
    caps.zoomOutSpec = std::move(out);
    caps.menuAvailable = true;
    return caps;
}

AccessibilityElement addApplicationWithTitle(FakeAccessibility& ax, int32_t pid, const std::string& title) {
    const AccessibilityElement window = ax.add({pid, {{"AXTitle", title}}, {}, {}, {}});
    return ax.add({pid, {{"AXRole", std::string("AXApplication")}, {"AXFocusedWindow", window}}, {}, {}, {}});
}

struct SurfaceHint {
    CursorSurfaceKind surface;
    int32_t pid;
    double ageSeconds;
};

// One situation of the front application and what a step in it posts: key combinations first,
// then events, then "discovers" when a menu walk was queued.
struct ChainCase {
    const char* name;
    std::optional<RunningApplication> front;
    std::vector<std::string> expected;
    std::optional<SurfaceHint> hint = std::nullopt;
    std::optional<AppMenuCapabilities> caps = std::nullopt;
    bool scrollZoom = false;
    std::string title = "";
    bool zoomIn = true;
    bool back = true;

    ChainCase& out() {
        zoomIn = false;
        return *this;
    }
    ChainCase& forward() {
        back = false;
        return *this;
    }
    ChainCase& over(SurfaceHint value) {
        hint = value;
        return *this;
    }
    ChainCase& menus(AppMenuCapabilities value) {
        caps = std::move(value);
        return *this;
    }
    ChainCase& withScrollZoom() {
        scrollZoom = true;
        return *this;
    }
    ChainCase& titled(std::string value) {
        title = std::move(value);
        return *this;
    }

    // Sets the rig up, runs `step` on the key lane and tells what came out.
    std::vector<std::string> run(const std::function<void(KeyActions&, const ChainCase&)>& step) const {
        KeyActionsRig rig;
        rig.setFront(front);
        rig.setScrollZoom(scrollZoom);
        if (caps) rig.menus->set(front->pid, *caps);
        if (front && !title.empty()) addApplicationWithTitle(*rig.accessibility, front->pid, title);
        if (hint) {
            CursorSurfaceSnapshot snapshot;
            snapshot.surface = hint->surface;
            snapshot.pid = hint->pid;
            rig.probe->latest.withLock([&](TimedSurfaceSnapshot& t) { t = {snapshot, rig.nowNs()}; });
            rig.rig.clock->advance(hint->ageSeconds);
        }
        rig.onKeyLane([&] { step(rig.actions(), *this); });
        std::vector<std::string> out;
        bool discovered = false;
        for (const std::string& line : rig.hookLines()) {
            if (line.rfind("postKeyCombo", 0) == 0) out.push_back(line);
            if (line.rfind("discoverMenus", 0) == 0) discovered = true;
        }
        for (const std::string& line : rig.events()) out.push_back(line);
        if (discovered) out.push_back("discovers");
        return out;
    }
};

TEST(PerformZoom, TheChainPicksTheApplicationsWayOfZooming) {
    const std::string webWheel = "SCROLL PIXEL w=80,0,0 cont=1 pd=80,0 fp=8.0,0.0 flags=0x40000 tap=session";
    const std::string lineWheel = "SCROLL LINE w=1,0,0 cont=0 flags=0x40000 tap=session";
    const std::string mapWheelOut = "SCROLL PIXEL w=-120,0,0 cont=1 pd=-120,0 fp=-12.0,0.0";
    const std::string cmdWheel = "SCROLL PIXEL w=90,0,0 cont=1 pd=90,0 fp=9.0,0.0 flags=0x100000 tap=session";
    const std::string optWheelOut =
        "SCROLL PIXEL w=-90,0,0 cont=1 pd=-90,0 fp=-9.0,0.0 flags=0x80000 tap=session";
    const std::string in = "postKeyCombo cmd+= 2";
    using K = CursorSurfaceKind;
    const RunningApplication paint = app("org.example.paint");
    const RunningApplication qt = app("org.qt-project.designer");
    const RunningApplication textEdit = app("com.apple.TextEdit");

    const std::vector<ChainCase> cases = {
        ChainCase{"no front application", std::nullopt, {in}},
        ChainCase{"this program in front", app("tavlin", "Tavlin", KeyActionsRig::ownPID()), {in}}.over(
            {K::webCanvas, 0, 0.5}),
        ChainCase{"web canvas seen 1 s ago", paint, {webWheel, webWheel}}.over({K::webCanvas, appPID, 1}),
        ChainCase{"web canvas with the system's scroll zoom", paint, {in}}
            .over({K::webCanvas, appPID, 1})
            .withScrollZoom(),
        ChainCase{"web canvas seen 3 s ago is too old", paint, {in, "discovers"}}.over(
            {K::webCanvas, appPID, 3}),
        ChainCase{"web canvas of another application", paint, {in, "discovers"}}.over(
            {K::webCanvas, appPID + 1, 1}),
        ChainCase{"native map", app("org.example.maps"), {mapWheelOut, mapWheelOut}}
            .over({K::nativeMap, 0, 1})
            .out(),
        ChainCase{"design canvas wheels with command", app("com.figma.Desktop"), {cmdWheel, cmdWheel}},
        ChainCase{"pro creative application wheels with option",
                  app("com.adobe.Photoshop"),
                  {optWheelOut, optWheelOut}}
            .out(),
        ChainCase{"a game does not zoom", app("com.valvesoftware.steam"), {}},
        ChainCase{"qt without menu zoom: control line wheel", qt, {lineWheel, lineWheel, "discovers"}},
        ChainCase{"qt with the system's scroll zoom", qt, {in}}.menus(zoomMenu("", "")).withScrollZoom(),
        ChainCase{"qt whose menus offer zoom", qt, {"postKeyCombo ctrl+shift+= 2"}}.menus(
            zoomMenu("ctrl+shift+=", "ctrl+shift+-")),
        ChainCase{"menus offer zoom", textEdit, {"postKeyCombo cmd+minus 2"}}
            .menus(zoomMenu("cmd+plus", "cmd+minus"))
            .out(),
        ChainCase{"nothing in the menus: command minus", textEdit, {"postKeyCombo cmd+- 2"}}.menus({}).out(),
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(c.run([](KeyActions& actions, const ChainCase& c) { actions.performZoom(c.zoomIn, 2); }),
                    ElementsAreArray(c.expected));
    }
}

TEST(PerformZoom, AMenuCacheMissFallsBackAndALaterHitPostsTheMenuShortcut) {
    KeyActionsRig rig;
    rig.setFront(app("com.apple.TextEdit", "TextEdit"));
    addApplicationWithTitle(*rig.accessibility, appPID, "Notes.txt");
    rig.onKeyLane([&] { rig.actions().performZoom(true, 1); });
    // The walk runs on its own lane, beside the key lane.
    EXPECT_THAT(rig.hookLines(),
                UnorderedElementsAre("postKeyCombo cmd+= 1", "discoverMenus 4242 Notes.txt"));

    rig.clear();
    rig.menus->set(appPID, zoomMenu("cmd+shift+.", "cmd+shift+,"));
    rig.onKeyLane([&] { rig.actions().performZoom(true, 3); });
    EXPECT_THAT(rig.hookLines(), ElementsAre("postKeyCombo cmd+shift+. 3"));
}

TEST(PerformZoom, ControlLineWheelStepsAre14msApart) {
    KeyActionsRig rig;
    rig.setFront(app("org.kicad.kicad"));
    rig.onKeyLane([&] { rig.actions().performZoom(false, 20); });
    const std::vector<std::string> lines = rig.events();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "SCROLL LINE w=-1,0,0 cont=0 flags=0x40000 tap=session");
    EXPECT_THAT(offsets(rig.rig.poster->events()), ElementsAre(0, 14, 28, 42, 56, 70, 84, 98));
}

// ---- Back and forward ----

TEST(HorizontalNav, TheChainPicksQuickLookSlidesMenusOrShortcuts) {
    AppMenuCapabilities slideShow;
    slideShow.hasSlideShowMenu = true;
    AppMenuCapabilities navMenu;
    navMenu.navBackSpec = "cmd+opt+up";
    navMenu.navForwardSpec = "";
    const RunningApplication wps = app("com.kingsoft.wpsoffice.mac", "WPS Office");
    const RunningApplication textEdit = app("com.apple.TextEdit");
    const RunningApplication finder = app("com.apple.finder");

    const std::vector<ChainCase> cases = {
        ChainCase{"quick look in front", app("com.apple.QuickLookUIService"), {"postKeyCombo left 1"}},
        ChainCase{"quick look", app("com.apple.quicklook.qlmanage"), {"postKeyCombo right 1"}}.forward(),
        ChainCase{
            "keynote", app("com.apple.iWork.Keynote", "Keynote"), {"postKeyCombo pageup 1", "discovers"}},
        ChainCase{
            "powerpoint by name", app("", "Microsoft PowerPoint"), {"postKeyCombo pagedown 1", "discovers"}}
            .forward(),
        ChainCase{"wps showing slides", wps, {"postKeyCombo pageup 1", "discovers"}}.titled("Q3 幻灯片"),
        ChainCase{"wps showing a spreadsheet", wps, {"discovers"}}.titled("Budget.xlsx"),
        ChainCase{"disabled application with a slide show menu", textEdit, {"postKeyCombo pageup 1"}}.menus(
            slideShow),
        ChainCase{"disabled application without one", textEdit, {}}.menus({}),
        ChainCase{"arrow-key application", app("com.apple.Preview"), {"postKeyCombo right 1"}}
            .menus({})
            .forward(),
        ChainCase{"menu item wins over the profile's shortcut", finder, {"postKeyCombo cmd+opt+up 1"}}.menus(
            navMenu),
        ChainCase{"an empty menu item leaves the shortcut, as Linux programs know it",
                  finder,
                  {"postKeyCombo opt+right 1"}}
            .menus(navMenu)
            .forward(),
        ChainCase{"menus not known yet: the shortcut", finder, {"postKeyCombo opt+left 1", "discovers"}},
        ChainCase{"a Linux file manager", app("org.gnome.Nautilus", "Files"), {"postKeyCombo opt+left 1"}}
            .menus({}),
        ChainCase{"an unknown application has no shortcut", app("org.example.tool"), {}}.menus({}),
        ChainCase{"no front application", std::nullopt, {}},
        ChainCase{"this program asks no menus",
                  app("com.apple.finder", "", KeyActionsRig::ownPID()),
                  {"postKeyCombo opt+left 1"}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(
            c.run([](KeyActions& actions, const ChainCase& c) { actions.performHorizontalNav(c.back); }),
            ElementsAreArray(c.expected));
    }
}

TEST(HorizontalNav, PresentationApplicationsByIdentifierNameOrWPSTitle) {
    struct Case {
        const char* bundle;
        const char* name;
        const char* title;
        bool presentation;
    };
    const std::vector<Case> cases = {
        {"com.apple.keynote", "", "", true},
        {"COM.MICROSOFT.POWERPOINT", "", "", true},
        {"", "Keynote 讲演", "", true},
        {"org.example", "PowerPoint Viewer", "", true},
        {"com.kingsoft.wpsoffice.mac.global", "", "Deck.PPTX", true},
        {"com.kingsoft.wpsoffice.mac", "", "Budget.xlsx", false},
        {"org.example", "WPS", "quarterly presentation", true},
        {"org.example", "Slides", "Deck.pptx", false},
        {"libreoffice-impress", "LibreOffice Impress", "Untitled 1", true},
        {"onlyoffice-desktopeditors", "ONLYOFFICE", "Deck.pptx", true},
        {"onlyoffice-desktopeditors", "ONLYOFFICE", "Budget.xlsx", false},
        {"libreoffice-writer", "LibreOffice Writer", "Deck.pptx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + "|" + c.name + "|" + c.title);
        EXPECT_EQ(KeyboardActions::isPresentationApp(c.bundle, c.name, c.title), c.presentation);
    }
}

}  // namespace
}  // namespace tavlin
