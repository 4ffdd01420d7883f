#include "TavlinMac/probes/selection_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TavlinMac/injection/uptime.h"
#include "tests/probes/ax_probe_rig.h"

namespace tavlin {
namespace {

constexpr uint64_t nsPerSecond = 1'000'000'000;

// Application 42 with a focused 1440×900 window at the origin; the pointer at (500, 300).
struct SelectionScene : AXProbeRig {
    SelectionScene() {
        window = tree.node(pid, framed({0, 0, 1440, 900}, {{"AXRole", role("AXWindow")}}));
        app = tree.app(pid, {{"AXFocusedWindow", window}});
    }
    bool near(std::optional<AccessibilityElement> hit,
              const std::optional<LastDragSelection>& drag = std::nullopt, int32_t inPID = pid) {
        return selection->hasSelectionNear(*pointer, hit, inPID, tree.ax->systemWideElement(), drag);
    }
    // A drag that ended `ageSeconds` ago in `dragPID` over `rect`.
    LastDragSelection drag(double ageSeconds, Rect rect = {450, 280, 100, 40}, int32_t dragPID = pid) {
        return {dragPID, rect, uptimeNs(*clock) - static_cast<uint64_t>(ageSeconds * nsPerSecond)};
    }

    AccessibilityElement app;
    AccessibilityElement window;
};

TEST(SelectionProbe, TheCharacterAtThePointerMayLieThreeOutsideTheSelection) {
    struct Case {
        TextRange selected;
        int64_t atPointer;
        bool answer;
    };
    const std::vector<Case> cases = {
        {{10, 5}, 12, true}, {{10, 5}, 18, true}, {{10, 5}, 19, false},
        {{10, 5}, 7, true},  {{10, 5}, 6, false}, {{1, 2}, 0, true},
    };
    for (const Case& c : cases) {
        SelectionScene scene;
        const AccessibilityElement hit =
            scene.tree.node(SelectionScene::pid, {{"AXRole", role("AXGroup")},
                                                  {"AXSelectedTextRange", c.selected},
                                                  {"AXRangeForPosition", TextRange{c.atPointer, 1}}});
        EXPECT_EQ(scene.near(hit), c.answer)
            << c.selected.location << "+" << c.selected.length << " at " << c.atPointer;
    }
}

TEST(SelectionProbe, TheSelectionsBoundsMustLieWithinTheMarginsOfThePointer) {
    struct Case {
        const char* name;
        Rect bounds;
        bool answer;
    };
    // Pointer at (500, 300): 36 pt of margin left and right, 24 pt up and down.
    const std::vector<Case> cases = {
        {"under the pointer", {480, 290, 40, 20}, true},
        {"30 pt to the left", {370, 290, 100, 20}, true},
        {"35 pt to the left", {365, 290, 100, 20}, true},
        {"36 pt to the left", {364, 290, 100, 20}, false},
        {"23 pt above", {450, 257, 100, 20}, true},
        {"24 pt above", {450, 256, 100, 20}, false},
        {"30 pt above", {450, 250, 100, 20}, false},
        {"2 pt wide at the pointer", {499, 290, 2, 20}, false},
        {"3 pt high at the pointer", {450, 299, 100, 3}, false},
        {"3000 pt wide over a 1440 pt window", {-1000, 290, 3000, 20}, false},
    };
    for (const Case& c : cases) {
        SelectionScene scene;
        const AccessibilityElement hit =
            scene.tree.node(SelectionScene::pid, {{"AXRole", role("AXGroup")},
                                                  {"AXSelectedText", std::string("hello")},
                                                  {"AXSelectedTextRange", TextRange{0, 5}},
                                                  {"AXBoundsForRange", c.bounds}});
        EXPECT_EQ(scene.near(hit), c.answer) << c.name;
    }
}

TEST(SelectionProbe, PlausibleRectanglesHaveASensibleSizeAndMeetTheSearchBounds) {
    const Rect window{0, 0, 1440, 900};
    struct Case {
        Rect rect;
        Rect bounds;
        bool plausible;
    };
    const std::vector<Case> cases = {
        {{100, 100, 3, 4}, window, true},
        {{100, 100, 2.9, 4}, window, false},
        {{100, 100, 3, 3.9}, window, false},
        {{1470, 100, 50, 20}, window, true},
        {{1481, 100, 50, 20}, window, false},
        {{100, -55, 50, 20}, window, true},
        {{100, -61, 50, 20}, window, false},
        {{0, 0, 2600, 20}, window, true},
        {{0, 0, 2601, 20}, window, false},
        {{0, 0, 20, 1601}, window, false},
        {{0, 0, 20, 1601}, {0, 0, 100, 1500}, true},
        {{9000, 9000, 50, 20}, {}, true},
        {{9000, 9000, 3000, 20}, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectionProbe::isPlausibleSelectionRect(c.rect, c.bounds), c.plausible)
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height;
    }
}

TEST(SelectionProbe, TextsOverlapWhenOneHoldsTheOtherOrTheirEnds) {
    struct Case {
        const char* a;
        const char* b;
        bool overlap;
    };
    const std::vector<Case> cases = {
        {"quick brown", "the quick brown fox", true},
        {"the quick brown fox", "brown", true},
        {"abcdefghij and then more", "zzz abcdefghij", true},
        {"leading text ends here", "prefix ends here", true},
        {"abcdefghijk", "abcdefghiX", false},
        {"ab", "xy", false},
        {"ab", "ab", true},
        {"ab", "xab", true},
        {"你好世界朋友", "朋友们", false},
        {"一二三四五六七八九十甲乙", "零一二三四五六七八九十", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectionProbe::textsOverlap(c.a, c.b), c.overlap) << c.a << " / " << c.b;
    }
}

TEST(SelectionProbe, SelectedTextMatchingTheTextAtThePointerCounts) {
    struct Case {
        const char* selected;
        bool answer;
    };
    for (const Case& c : std::vector<Case>{{"quick   brown", true}, {"lazy dog", false}}) {
        SelectionScene scene;
        const AccessibilityElement parent = scene.tree.node(
            SelectionScene::pid, {{"AXRole", role("AXGroup")}, {"AXSelectedText", std::string(c.selected)}});
        const AccessibilityElement hit = scene.tree.node(
            SelectionScene::pid,
            {{"AXRole", role("AXGroup")}, {"AXValue", std::string("the quick\nbrown fox")}}, parent);
        EXPECT_EQ(scene.near(hit), c.answer) << c.selected;
    }
}

TEST(SelectionProbe, OverWindowChromeOnlyThePositionAndTheBoundsPlaceASelection) {
    struct Case {
        const char* hitRole;
        bool bounds;
        bool answer;
    };
    std::vector<Case> cases = {{"AXGroup", false, true}, {"AXStaticText", false, true}};
    for (const char* chrome : {"AXButton", "AXToolbar", "AXMenuBar", "AXMenuBarItem", "AXMenu", "AXMenuItem",
                               "AXTabGroup", "AXRadioButton", "AXCheckBox", "AXSlider", "AXPopUpButton",
                               "AXScrollBar", "AXImage", "AXWindow", "AXTitleBar", "AXDockItem"}) {
        cases.push_back({chrome, false, false});
        cases.push_back({chrome, true, true});
    }
    for (const Case& c : cases) {
        SelectionScene scene;
        Attrs area{{"AXRole", role("AXTextArea")},
                   {"AXSelectedText", std::string("alpha beta")},
                   {"AXSelectedTextRange", TextRange{0, 10}}};
        if (c.bounds) area["AXBoundsForRange"] = Rect{490, 290, 60, 16};
        const AccessibilityElement parent = scene.tree.node(SelectionScene::pid, area);
        const AccessibilityElement hit =
            scene.tree.node(SelectionScene::pid,
                            {{"AXRole", role(c.hitRole)}, {"AXTitle", std::string("alpha beta")}}, parent);
        // A drag over the pointer does not help over chrome either.
        EXPECT_EQ(scene.near(hit, scene.drag(1)), c.answer) << c.hitRole << (c.bounds ? " with bounds" : "");
    }
}

TEST(SelectionProbe, ATextElementReportingASelectionItCannotPlaceCounts) {
    SelectionScene scene;
    const AccessibilityElement hit = scene.tree.node(
        SelectionScene::pid, {{"AXRole", role("AXStaticText")}, {"AXSelectedText", std::string("word")}});
    EXPECT_TRUE(scene.near(hit));

    // The same selection placed elsewhere by its bounds does not.
    scene.tree.ax->setValue(hit, "AXSelectedTextRange", TextRange{0, 4});
    scene.tree.ax->setValue(hit, "AXBoundsForRange", Rect{900, 700, 40, 16});
    EXPECT_FALSE(scene.near(hit));
}

TEST(SelectionProbe, AFocusedTextElementCountsOnlyNearThePointer) {
    struct Case {
        double gap;
        bool answer;
    };
    for (const Case& c : std::vector<Case>{{15, true}, {17.9, true}, {20, false}}) {
        SelectionScene scene;
        const AccessibilityElement focused = scene.tree.node(
            SelectionScene::pid,
            framed({500 + c.gap, 250, 200, 100},
                   {{"AXRole", role("AXTextArea")}, {"AXSelectedText", std::string("chosen words")}}));
        scene.tree.ax->setValue(scene.app, "AXFocusedUIElement", focused);
        const AccessibilityElement hit = scene.tree.node(SelectionScene::pid, {{"AXRole", role("AXGroup")}});
        EXPECT_EQ(scene.near(hit), c.answer) << c.gap << " pt away";
    }
}

TEST(SelectionProbe, WithoutSelectionAttributesARecentDragAndAnEnabledCopyItemCount) {
    struct Item {
        std::string title;
        std::optional<std::string> key;
        std::optional<double> modifiers;
        std::optional<AccessibilityValue> enabled;
    };
    struct Case {
        const char* name;
        std::string menuTitle;
        std::vector<Item> items;
        double dragAge;
        int32_t dragPID;
        Rect dragRect;
        bool answer;
    };
    const Rect over{450, 280, 100, 40};
    const Item copy{"Copy", "C", std::nullopt, true};
    const std::vector<Case> cases = {
        {"Copy enabled, drag 5 s ago", "Edit", {copy}, 5, 42, over, true},
        {"drag 13 s ago", "Edit", {copy}, 13, 42, over, false},
        {"Copy disabled", "Edit", {{"Copy", "c", 0.0, false}}, 5, 42, over, false},
        {"enabled as a number", "Edit", {{"Copy", "c", 0.0, 1.0}}, 5, 42, over, true},
        {"enabled state missing", "Edit", {{"Copy", "c", 0.0, std::nullopt}}, 5, 42, over, false},
        {"拷贝 without a key", "编辑", {{"拷贝", std::nullopt, std::nullopt, true}}, 5, 42, over, true},
        {"复制 disabled", "编辑", {{"复制", std::nullopt, std::nullopt, false}}, 5, 42, over, false},
        {"a shifted C is not Copy",
         "Edit",
         {{"Copy Style", "C", 1.0, true}, {" copy\n", std::nullopt, std::nullopt, false}},
         5,
         42,
         over,
         false},
        {"no edit menu", "View", {copy}, 5, 42, over, false},
        {"drag in another application", "Edit", {copy}, 5, 99, over, false},
        {"drag elsewhere", "Edit", {copy}, 5, 42, {100, 100, 50, 50}, false},
        {"drag 27 pt to the left", "Edit", {copy}, 5, 42, {373, 290, 100, 20}, true},
        {"drag 28 pt to the left", "Edit", {copy}, 5, 42, {372, 290, 100, 20}, false},
    };
    for (const Case& c : cases) {
        SelectionScene scene;
        const int32_t p = SelectionScene::pid;
        std::vector<AccessibilityElement> items;
        for (const Item& item : c.items) {
            Attrs attrs{{"AXRole", role("AXMenuItem")}, {"AXTitle", item.title}};
            if (item.key) attrs["AXMenuItemCmdChar"] = *item.key;
            if (item.modifiers) attrs["AXMenuItemCmdModifiers"] = *item.modifiers;
            if (item.enabled) attrs["AXEnabled"] = *item.enabled;
            items.push_back(scene.tree.node(p, attrs));
        }
        const AccessibilityElement menu = scene.tree.node(p, {{"AXRole", role("AXMenu")}});
        scene.tree.children(menu, items);
        const AccessibilityElement file =
            scene.tree.node(p, {{"AXRole", role("AXMenuBarItem")}, {"AXTitle", std::string("File")}});
        const AccessibilityElement edit =
            scene.tree.node(p, {{"AXRole", role("AXMenuBarItem")}, {"AXTitle", c.menuTitle}});
        scene.tree.children(edit, {menu});
        const AccessibilityElement bar = scene.tree.node(p, {{"AXRole", role("AXMenuBar")}});
        scene.tree.children(bar, {file, edit});
        scene.tree.ax->setValue(scene.app, "AXMenuBar", bar);

        const AccessibilityElement hit = scene.tree.node(p, {{"AXRole", role("AXGroup")}});
        EXPECT_EQ(scene.near(hit, scene.drag(c.dragAge, c.dragRect, c.dragPID)), c.answer) << c.name;
    }
}

TEST(SelectionProbe, TheProbeFindsTheApplicationBeforeAskingForItsTree) {
    struct Case {
        const char* name;
        Rect frontWindow;
        std::optional<int32_t> dragPID;
        std::vector<int32_t> requested;
    };
    const std::vector<Case> cases = {
        {"front window far, no drag", {1000, 600, 200, 100}, std::nullopt, {}},
        {"front window far, drag elsewhere", {1000, 600, 200, 100}, 99, {}},
        {"front window 7 pt away", {200, 250, 293, 50}, std::nullopt, {42}},
        {"front window far, drag in it", {1000, 600, 200, 100}, 42, {42}},
    };
    for (const Case& c : cases) {
        // Nothing under the pointer and no focused application.
        AXProbeRig rig;
        const AccessibilityElement window =
            rig.tree.node(AXProbeRig::pid, framed(c.frontWindow, {{"AXRole", role("AXWindow")}}));
        rig.tree.app(AXProbeRig::pid, {{"AXFocusedWindow", window}});
        rig.tree.systemWide();
        std::optional<LastDragSelection> drag;
        if (c.dragPID) drag = LastDragSelection{*c.dragPID, {0, 0, 10, 10}, uptimeNs(*rig.clock)};
        EXPECT_FALSE(rig.selection->selectionProbeOnLane(drag)) << c.name;
        EXPECT_EQ(rig.manualRequests, c.requested) << c.name;
    }
}

TEST(SelectionProbe, ATreeSwitchedOnIsHitTestedAgainAfterAPause) {
    AXProbeRig rig;
    const AccessibilityElement placeholder = rig.tree.node(AXProbeRig::pid, {{"AXRole", role("AXGroup")}});
    rig.tree.ax->placeAt({0, 0, 1920, 1080}, placeholder);
    const AccessibilityElement text = rig.tree.node(
        AXProbeRig::pid, {{"AXRole", role("AXStaticText")}, {"AXSelectedText", std::string("built late")}});
    double switchedAt = 0;
    rig.onManualSwitch = [&] {
        switchedAt = rig.clock->monotonic();
        rig.tree.ax->placeAt({0, 0, 1920, 1080}, text);
        return true;
    };
    EXPECT_TRUE(rig.selection->selectionProbeOnLane(std::nullopt));
    EXPECT_EQ(rig.manualRequests, (std::vector<int32_t>{42}));
    EXPECT_NEAR(rig.clock->monotonic() - switchedAt, 0.14, 1e-6);
}

TEST(SelectionProbe, OwnWindowsAreNeverRead) {
    AXProbeRig rig;
    rig.tree.ax->placeAt({0, 0, 1920, 1080},
                         rig.tree.node(AXProbeRig::pid, {{"AXRole", role("AXStaticText")},
                                                         {"AXSelectedText", std::string("mine")}}));
    rig.overOwnWindow = true;
    EXPECT_FALSE(rig.selection->selectionProbeOnLane(std::nullopt));
    EXPECT_EQ(rig.tree.ax->messageCount(), 0);
}

TEST(SelectionProbe, ExtractionReadsTextRangeAndMarkerRange) {
    struct Case {
        const char* name;
        Attrs attrs;
        ExtractedAXSelection expected;
    };
    const Rect r1{10, 10, 40, 12};
    const Rect r2{10, 30, 40, 12};
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"blank selected text",
         {{"AXSelectedText", std::string(" \n\xEF\xBF\xBC ")}},
         {true, false, "", {}, {}}},
        {"empty range", {{"AXSelectedTextRange", TextRange{4, 0}}}, {true, false, "", {}, {}}},
        {"range with its text and bounds",
         {{"AXSelectedTextRange", TextRange{4, 3}},
          {"AXStringForRange", std::string(" a\tb ")},
          {"AXBoundsForRange", r1}},
         {true, true, "a b", TextRange{4, 3}, {r1}}},
        {"selected text wins over the range's text",
         {{"AXSelectedText", std::string("first")},
          {"AXSelectedTextRange", TextRange{0, 5}},
          {"AXStringForRange", std::string("second")}},
         {true, true, "first", TextRange{0, 5}, {}}},
        {"marker range with text and bounds",
         {{"AXSelectedTextMarkerRange", std::string("m")},
          {"AXStringForTextMarkerRange", std::string("web text")},
          {"AXBoundsForTextMarkerRange", r2}},
         {true, true, "web text", {}, {r2}}},
        {"marker range with blank text stops before its bounds",
         {{"AXSelectedTextRange", TextRange{0, 2}},
          {"AXBoundsForRange", r1},
          {"AXSelectedTextMarkerRange", std::string("m")},
          {"AXStringForTextMarkerRange", std::string("  ")},
          {"AXBoundsForTextMarkerRange", r2}},
         {true, true, "", TextRange{0, 2}, {r1}}},
        {"marker range without text and no selection yet",
         {{"AXSelectedTextMarkerRange", std::string("m")}, {"AXBoundsForTextMarkerRange", r2}},
         {true, false, "", {}, {}}},
        {"marker range without text after a range selection",
         {{"AXSelectedTextRange", TextRange{0, 2}},
          {"AXBoundsForRange", r1},
          {"AXSelectedTextMarkerRange", std::string("m")},
          {"AXBoundsForTextMarkerRange", r2}},
         {true, true, "", TextRange{0, 2}, {r1, r2}}},
    };
    for (const Case& c : cases) {
        AXProbeRig rig;
        const AccessibilityElement element = rig.tree.node(AXProbeRig::pid, c.attrs);
        EXPECT_EQ(rig.selection->extractAXSelection(element), c.expected) << c.name;
    }
}

TEST(SelectionProbe, NearbyTextComesFromTheElementOrItsChildrenNearThePointer) {
    AXProbeRig rig;
    const int32_t p = AXProbeRig::pid;
    EXPECT_EQ(rig.selection->textNearPoint(std::nullopt, {500, 300}), "");
    const AccessibilityElement titled =
        rig.tree.node(p, {{"AXValue", std::string(" ")}, {"AXTitle", std::string("  Save\nall ")}});
    EXPECT_EQ(rig.selection->textNearPoint(titled, {500, 300}), "Save all");

    std::vector<AccessibilityElement> kids = {
        rig.tree.node(p, framed({460, 310, 30, 5}, {{"AXValue", std::string("near")}})),
        rig.tree.node(p, framed({521, 300, 30, 5}, {{"AXValue", std::string("far right")}})),
        rig.tree.node(p, {{"AXValue", std::string("")}, {"AXTitle", std::string("unplaced")}}),
        rig.tree.node(p, framed({400, 200, 200, 84}, {{"AXTitle", std::string("above")}})),
    };
    for (int i = 0; i < 4; ++i) kids.push_back(rig.tree.node(p, framed({0, 0, 5, 5})));
    kids.push_back(rig.tree.node(p, {{"AXValue", std::string("ninth")}}));
    const AccessibilityElement parent = rig.tree.node(p, {{"AXRole", role("AXGroup")}});
    rig.tree.children(parent, kids);
    EXPECT_EQ(rig.selection->textNearPoint(parent, {500, 300}), "near unplaced");
    EXPECT_EQ(rig.tree.ax->messagingTimeout(kids[0]), 0.12);
}

}  // namespace
}  // namespace tavlin
