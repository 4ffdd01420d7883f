#include "TavlinMac/probes/editable_field_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/probes/ax_probe_rig.h"

namespace tavlin {
namespace {

constexpr int32_t pid = AXProbeRig::pid;
const Rect everywhere{0, 0, 1920, 1080};

EditableAXNodeInfo info(std::string role, std::string subrole = "") {
    EditableAXNodeInfo i;
    i.role = std::move(role);
    i.subrole = std::move(subrole);
    return i;
}

EditableCheckResult answer(bool editable, std::string role, int32_t inPID = pid,
                           std::string appName = "Notes") {
    EditableCheckResult r;
    r.editable = editable;
    r.role = std::move(role);
    r.pid = inPID;
    r.appName = std::move(appName);
    return r;
}

// Application 42 with a system-wide element that names it as the focused application.
struct EditableScene : AXProbeRig {
    EditableScene() {
        app = tree.app(pid);
        systemWide = tree.systemWide({{"AXFocusedApplication", app}});
    }
    // A chain of elements, leaf first, placed under the pointer; returns the leaf.
    AccessibilityElement under(std::vector<Attrs> chain) {
        return tree.ax->addChain(pid, std::move(chain), everywhere);
    }
    void focus(AccessibilityElement element) { tree.ax->setValue(app, "AXFocusedUIElement", element); }
    EditableCheckResult resolve() { return editable->resolveEditableAtPoint(*pointer, std::nullopt); }

    AccessibilityElement app;
    AccessibilityElement systemWide;
};

TEST(EditableFieldProbe, EditableNodeDecisions) {
    const auto with = [](EditableAXNodeInfo i, auto change) {
        change(i);
        return i;
    };
    struct Case {
        const char* name;
        EditableAXNodeInfo node;
        bool editable;
    };
    const std::vector<Case> cases = {
        {"text field", info("AXTextField"), true},
        {"search subrole of a group", info("AXGroup", "AXSearchField"), true},
        {"secure subrole", info("", "AXSecureTextField"), true},
        {"plain cell", info("AXCell"), false},
        {"cell marked editable", with(info("AXCell"), [](auto& i) { i.isAXEditable = true; }), true},
        {"cell with a selected range", with(info("AXCell"), [](auto& i) { i.hasSelectedTextRange = true; }),
         true},
        {"cell with a settable string",
         with(info("AXCell"), [](auto& i) { i.isValueSettable = i.isValueStringOrEmpty = true; }), true},
        {"button marked editable", with(info("AXButton"), [](auto& i) { i.isAXEditable = true; }), false},
        {"group marked editable", with(info("AXGroup"), [](auto& i) { i.isAXEditable = true; }), true},
        {"web area marked editable", with(info("AXWebArea"), [](auto& i) { i.isAXEditable = true; }), true},
        {"web area with a settable range",
         with(info("AXWebArea"), [](auto& i) { i.isValueSettable = i.hasSelectedTextRange = true; }), false},
        {"group with a settable range",
         with(info("AXGroup"), [](auto& i) { i.isValueSettable = i.hasSelectedTextRange = true; }), true},
        {"range without a settable value",
         with(info("AXGroup"), [](auto& i) { i.hasSelectedTextRange = true; }), false},
        {"scroll area with a settable string",
         with(info("AXScrollArea"), [](auto& i) { i.isValueSettable = i.isValueStringOrEmpty = true; }),
         false},
        {"static text with a settable string",
         with(info("AXStaticText"), [](auto& i) { i.isValueSettable = i.isValueStringOrEmpty = true; }),
         true},
        {"scroll area with text metrics",
         with(info("AXScrollArea"), [](auto& i) { i.isValueSettable = i.hasTextMetrics = true; }), true},
        {"role-less image with a settable string",
         with(info(""), [](auto& i) { i.isValueSettable = i.isValueStringOrEmpty = true; }), true},
        {"identifier exactly otp", with(info("AXGroup"), [](auto& i) { i.identifier = "  OTP\n"; }), true},
        {"description with 验证码", with(info("AXGroup"), [](auto& i) { i.description = "请输入验证码"; }),
         true},
        {"help with verification code",
         with(info("AXUnknown"), [](auto& i) { i.help = "Enter Verification Code"; }), true},
        {"role description pin box", with(info("AXImage"), [](auto& i) { i.roleDescription = "PIN box"; }),
         true},
        {"pin only inside a word", with(info("AXGroup"), [](auto& i) { i.identifier = "spinner"; }), false},
        {"code only inside a word", with(info("AXGroup"), [](auto& i) { i.identifier = "barcode"; }), false},
        {"one-time words outside a container", with(info("AXWebArea"), [](auto& i) { i.identifier = "otp"; }),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(EditableFieldProbe::isEditableNode(c.node), c.editable) << c.name;

    // Controls are never editable, whatever they claim.
    for (const char* control : {"AXButton",     "AXCheckBox", "AXRadioButton", "AXPopUpButton",
                                "AXMenuButton", "AXMenuItem", "AXMenuBarItem", "AXMenuBar",
                                "AXMenu",       "AXSlider",   "AXIncrementor", "AXDisclosureTriangle",
                                "AXTabButton",  "AXTabGroup", "AXLink",        "AXScrollBar",
                                "AXToolbar",    "AXDockItem", "AXSplitter",    "AXRow",
                                "AXOutline",    "AXTable",    "AXList",        "AXTitleBar"}) {
        EditableAXNodeInfo node = info(control);
        node.isAXEditable = node.isValueSettable = node.hasSelectedTextRange = true;
        node.identifier = "otp";
        EXPECT_FALSE(EditableFieldProbe::isEditableNode(node)) << control;
    }
}

TEST(EditableFieldProbe, NodeTraitsAreReadOnlyWhenTheRoleLeavesThemOpen) {
    EditableScene scene;
    struct Case {
        const char* name;
        Attrs attrs;
        std::set<std::string> settable;
        int messages;
        EditableAXNodeInfo expected;
    };
    EditableAXNodeInfo group = info("AXGroup");
    group.identifier = "box";
    group.isAXEditable = true;
    group.hasSelectedTextRange = true;
    group.hasTextMetrics = true;
    group.isValueSettable = true;
    group.isValueStringOrEmpty = true;
    EditableAXNodeInfo numeric = info("AXGroup");
    numeric.isValueSettable = true;
    EditableAXNodeInfo unreadable = info("AXCell");
    unreadable.isValueSettable = true;
    unreadable.isValueStringOrEmpty = true;
    const std::vector<Case> cases = {
        {"text field",
         {{"AXRole", role("AXTextField")}, {"AXIdentifier", std::string("x")}},
         {},
         2,
         info("AXTextField")},
        {"button", {{"AXRole", role("AXButton")}, {"AXEditable", true}}, {}, 2, info("AXButton")},
        {"group",
         {{"AXRole", role("AXGroup")},
          {"AXIdentifier", std::string("box")},
          {"AXEditable", 1.0},
          {"AXSelectedTextRange", TextRange{0, 0}},
          {"AXInsertionPointLineNumber", 0.0},
          {"AXValue", std::string("")}},
         {"AXValue"},
         12,
         group},
        {"number value", {{"AXRole", role("AXGroup")}, {"AXValue", 3.0}}, {"AXValue"}, 12, numeric},
        {"cell without a value", {{"AXRole", role("AXCell")}}, {"AXValue"}, 12, unreadable},
    };
    for (const Case& c : cases) {
        FakeAccessibility::Node node;
        node.pid = pid;
        node.attributes = c.attrs;
        node.settable = c.settable;
        const AccessibilityElement element = scene.tree.ax->add(node);
        const int before = scene.tree.ax->messageCount();
        EXPECT_EQ(scene.editable->readEditableNodeInfo(element), c.expected) << c.name;
        EXPECT_EQ(scene.tree.ax->messageCount() - before, c.messages) << c.name;
    }
}

TEST(EditableFieldProbe, TheWalkUpFindsTheEditableAncestor) {
    EditableScene scene;
    const AccessibilityElement leaf = scene.under({{{"AXRole", role("AXStaticText")}},
                                                   {{"AXRole", role("AXTextArea")}},
                                                   {{"AXRole", role("AXScrollArea")}},
                                                   {{"AXRole", role("AXWindow")}}});
    EXPECT_EQ(scene.resolve(), answer(true, "AXTextArea"));
    EXPECT_EQ(scene.tree.ax->messagingTimeout(leaf), 0.15);
    EXPECT_EQ(scene.manualRequests, std::vector<int32_t>{});
}

TEST(EditableFieldProbe, TheWalkLooksAtTheHitElementAndFiveAncestors) {
    for (int depth : {5, 6}) {
        EditableScene scene;
        std::vector<Attrs> chain(static_cast<size_t>(depth), Attrs{{"AXRole", role("AXGroup")}});
        chain.push_back({{"AXRole", role("AXTextField")}});
        scene.under(chain);
        EXPECT_EQ(scene.resolve().editable, depth == 5) << depth << " groups below the field";
    }
}

TEST(EditableFieldProbe, ASecureFieldIsReportedAsSuch) {
    EditableScene scene;
    scene.under({{{"AXRole", role("AXStaticText")}},
                 {{"AXRole", role("AXTextField")}, {"AXSubrole", role("AXSecureTextField")}}});
    EditableCheckResult expected = answer(true, "AXSecureTextField");
    expected.secure = true;
    EXPECT_EQ(scene.resolve(), expected);
}

TEST(EditableFieldProbe, AButtonEndsTheSearch) {
    EditableScene scene;
    const AccessibilityElement field =
        scene.tree.node(pid, framed({490, 290, 100, 20}, {{"AXRole", role("AXTextField")}}));
    scene.focus(field);
    scene.workspace->setFrontmost(RunningApplication{"com.apple.Terminal", "Terminal", pid});
    scene.under({{{"AXRole", role("AXButton")}}, {{"AXRole", role("AXTextArea")}}});
    scene.iBeam = true;
    EditableCheckResult expected = answer(false, "AXButton", pid, "Terminal");
    expected.isIBeam = true;
    EXPECT_EQ(scene.editable->classifyEditableAtCursor(std::nullopt), expected);
}

TEST(EditableFieldProbe, TheFocusedElementCountsWhenNothingIsUnderThePointerOrItIsNear) {
    struct Case {
        const char* name;
        bool hitGroup;
        Rect field;
        std::optional<Rect> fieldParent;
        std::string role;
        bool editable;
    };
    // Pointer at (500, 300).
    const std::vector<Case> cases = {
        {"nothing under the pointer", false, {1000, 900, 100, 20}, std::nullopt, "AXTextField(focus)", true},
        {"edge 20 pt away", true, {520, 290, 100, 20}, std::nullopt, "AXTextField(focus-near)", true},
        {"edge 27 pt away", true, {527, 290, 100, 20}, std::nullopt, "AXTextField(focus-near)", true},
        {"edge 30 pt away", true, {530, 290, 100, 20}, std::nullopt, "AXGroup", false},
        {"near but smaller than 8 pt", true, {498, 298, 7, 7}, std::nullopt, "AXGroup", false},
        {"hidden in a control near the pointer",
         true,
         {900, 900, 1, 1},
         Rect{510, 280, 100, 40},
         "AXTextField(focus-hidden)",
         true},
        {"hidden in a control 17 pt away", true, {900, 900, 1, 1}, Rect{517, 280, 100, 40}, "AXGroup", false},
        {"hidden in a control too high", true, {900, 900, 1, 1}, Rect{450, 100, 100, 221}, "AXGroup", false},
    };
    for (const Case& c : cases) {
        EditableScene scene;
        const AccessibilityElement field =
            scene.tree.node(pid, framed(c.field, {{"AXRole", role("AXTextField")}}));
        if (c.fieldParent) scene.tree.ax->setParent(field, scene.tree.node(pid, framed(*c.fieldParent)));
        scene.focus(field);
        if (c.hitGroup) scene.under({{{"AXRole", role("AXGroup")}}});
        EXPECT_EQ(scene.resolve(), answer(c.editable, c.role)) << c.name;
    }
}

TEST(EditableFieldProbe, AnotherProcessesFocusIsNotTaken) {
    EditableScene scene;
    const AccessibilityElement elsewhere =
        scene.tree.node(99, framed({490, 290, 100, 20}, {{"AXRole", role("AXTextField")}}));
    scene.tree.ax->setValue(scene.systemWide, "AXFocusedUIElement", elsewhere);
    scene.under({{{"AXRole", role("AXGroup")}}});
    EXPECT_EQ(scene.resolve(), answer(false, "AXGroup"));

    // With no process known, the desktop's focused element is taken as it is.
    EditableScene unknown;
    unknown.tree.ax->setValue(unknown.systemWide, "AXFocusedApplication", std::string("none"));
    const AccessibilityElement field =
        unknown.tree.node(99, framed({490, 290, 100, 20}, {{"AXRole", role("AXTextField")}}));
    unknown.tree.ax->setValue(unknown.systemWide, "AXFocusedUIElement", field);
    EXPECT_EQ(unknown.resolve(), answer(true, "AXTextField(focus)", 0, ""));
}

TEST(EditableFieldProbe, ChildrenNearThePointerAreSearched) {
    EditableScene scene;
    const AccessibilityElement hit = scene.under({{{"AXRole", role("AXGroup")}}});
    const auto child = [&](Attrs attrs) { return scene.tree.node(pid, std::move(attrs)); };
    const AccessibilityElement button = child(framed({495, 295, 20, 20}, {{"AXRole", role("AXButton")}}));
    const AccessibilityElement farField =
        child(framed({600, 300, 100, 20}, {{"AXRole", role("AXTextField")}}));
    const AccessibilityElement inner = child({{"AXRole", role("AXGroup")}});
    const AccessibilityElement field = child(framed({526, 290, 100, 20}, {{"AXRole", role("AXTextField")}}));
    scene.tree.children(hit, {button, farField, inner});
    scene.tree.children(inner, {field});
    EXPECT_EQ(scene.resolve(), answer(true, "AXTextField(child-near)"));
    EXPECT_EQ(scene.tree.ax->messagingTimeout(field), 0.12);

    scene.tree.ax->setValue(field, "AXSubrole", std::string("AXSecureTextField"));
    EditableCheckResult secure = answer(true, "AXSecureTextField(child-near)");
    secure.secure = true;
    EXPECT_EQ(scene.resolve(), secure);

    scene.tree.ax->setValue(field, "AXRole", std::string(""));
    scene.tree.ax->setValue(field, "AXSubrole", std::string(""));
    scene.tree.ax->setValue(field, "AXEditable", true);
    EXPECT_EQ(scene.resolve(), answer(true, "AXEditable(child-near)"));
}

TEST(EditableFieldProbe, TheChildSearchStopsAtItsDepthAndBudget) {
    struct Case {
        const char* name;
        int groupsAbove;  // nested groups between the hit group and the field
        int fillers;      // non-editable children read before the field
        bool found;
    };
    const std::vector<Case> cases = {
        {"grandchild", 1, 0, true},          {"great-grandchild", 2, 0, true},
        {"one level deeper", 3, 0, false},   {"after 23 children", 0, 23, true},
        {"after 24 children", 0, 24, false},
    };
    for (const Case& c : cases) {
        EditableScene scene;
        const AccessibilityElement hit = scene.under({{{"AXRole", role("AXGroup")}}});
        AccessibilityElement parent = hit;
        for (int i = 0; i < c.groupsAbove; ++i) {
            const AccessibilityElement group = scene.tree.node(pid, {{"AXRole", role("AXGroup")}});
            scene.tree.children(parent, {group});
            parent = group;
        }
        std::vector<AccessibilityElement> kids;
        for (int i = 0; i < c.fillers; ++i)
            kids.push_back(scene.tree.node(pid, {{"AXRole", role("AXImage")}}));
        kids.push_back(scene.tree.node(pid, framed({490, 290, 100, 20}, {{"AXRole", role("AXTextField")}})));
        scene.tree.children(parent, kids);
        EXPECT_EQ(scene.resolve().editable, c.found) << c.name;
    }
}

TEST(EditableFieldProbe, TerminalsAreEditableAnywhereInTheirView) {
    struct Case {
        std::vector<Attrs> chain;
        std::string role;
        bool editable;
    };
    const std::vector<Case> cases = {
        {{{}}, "AXTerminalArea", true},
        {{{{"AXRole", role("AXGroup")}}}, "AXGroup(terminal)", true},
        {{{{"AXRole", role("AXWindow")}}}, "AXWindow", false},
        {{{{"AXRole", role("AXScrollBar")}}}, "AXScrollBar", false},
    };
    for (const Case& c : cases) {
        EditableScene scene;
        scene.workspace->setFrontmost(RunningApplication{"com.apple.Terminal", "Terminal", pid});
        scene.under(c.chain);
        EXPECT_EQ(scene.resolve(), answer(c.editable, c.role, pid, "Terminal")) << c.role;
    }
}

TEST(EditableFieldProbe, TheIBeamPromotesGenericElementsOnly) {
    struct Case {
        std::vector<Attrs> chain;
        bool iBeam;
        std::string role;
        bool editable;
    };
    const std::vector<Case> cases = {
        {{{{"AXRole", role("AXGroup")}}}, true, "IBeam(AXGroup)", true},
        {{{{"AXRole", role("AXGroup")}}}, false, "AXGroup", false},
        {{{{"AXRole", role("AXWebArea")}}}, true, "AXWebArea", false},
        {{{{"AXRole", role("AXTextField")}}}, true, "AXTextField", true},
        {{}, true, "IBeam(-)", true},
    };
    for (const Case& c : cases) {
        EditableScene scene;
        if (!c.chain.empty()) scene.under(c.chain);
        scene.iBeam = c.iBeam;
        EditableCheckResult expected = answer(c.editable, c.role);
        expected.isIBeam = c.iBeam;
        EXPECT_EQ(scene.editable->classifyEditableAtCursor(std::nullopt), expected) << c.role;
    }
}

TEST(EditableFieldProbe, OwnWindowsAreAnsweredWithoutReadingTheTree) {
    EditableScene scene;
    scene.under({{{"AXRole", role("AXTextField")}}});
    scene.overOwnWindow = true;
    scene.iBeam = true;
    EXPECT_EQ(scene.editable->classifyEditableAtCursor(std::nullopt),
              answer(false, "self-window", 7, "Corvane"));
    EXPECT_EQ(scene.tree.ax->messageCount(), 0);
}

TEST(EditableFieldProbe, ATreeSwitchedOnIsWalkedAgain) {
    EditableScene scene;
    scene.under({{{"AXRole", role("AXGroup")}}});
    double switchedAt = 0;
    scene.onManualSwitch = [&] {
        switchedAt = scene.clock->monotonic();
        scene.under({{{"AXRole", role("AXTextArea")}}});
        return true;
    };
    EXPECT_EQ(scene.resolve(), answer(true, "AXTextArea"));
    EXPECT_EQ(scene.manualRequests, std::vector<int32_t>{pid});
    EXPECT_NEAR(scene.clock->monotonic() - switchedAt, 0.12, 1e-6);
}

TEST(EditableFieldProbe, SecureKeyboardEntryMakesEditableAnswersSecure) {
    const SessionSecurityState secureInput{false, false, true};
    struct Case {
        const char* name;
        SessionSecurityState security;
        std::vector<Attrs> chain;
        bool focusedSecure;
        int32_t front;
        EditableCheckResult expected;
    };
    EditableCheckResult securedButton = answer(true, "AXButton");
    securedButton.secure = securedButton.isIBeam = true;
    EditableCheckResult securedField = answer(true, "AXTextField");
    securedField.secure = securedField.isIBeam = true;
    EditableCheckResult securedPassword = answer(true, "AXSecureTextField");
    securedPassword.secure = securedPassword.isIBeam = true;
    const std::vector<Case> cases = {
        {"button of the front application over a focused password field",
         secureInput,
         {{{"AXRole", role("AXButton")}}},
         true,
         pid,
         securedButton},
        {"button of another application",
         secureInput,
         {{{"AXRole", role("AXButton")}}},
         true,
         99,
         answer(false, "AXButton", pid, "")},
        {"button, focused field not secure but editable",
         secureInput,
         {{{"AXRole", role("AXButton")}}},
         false,
         pid,
         securedButton},
        {"text field", secureInput, {{{"AXRole", role("AXTextField")}}}, false, pid, securedField},
        {"text field without secure entry",
         {},
         {{{"AXRole", role("AXTextField")}}},
         false,
         pid,
         answer(true, "AXTextField")},
        {"password field without secure entry",
         {},
         {{{"AXRole", role("AXSecureTextField")}}},
         false,
         pid,
         securedPassword},
    };
    for (const Case& c : cases) {
        EditableScene scene;
        scene.workspace->setFrontmost(
            RunningApplication{"org.example.notes", c.front == pid ? "Notes" : "Other", c.front});
        if (c.front != pid) scene.tree.app(c.front);
        Attrs focused = framed({1000, 900, 100, 20}, {{"AXRole", role("AXTextField")}});
        if (c.focusedSecure) focused["AXSubrole"] = std::string("AXSecureTextField");
        scene.focus(scene.tree.node(pid, focused));
        scene.under(c.chain);
        EXPECT_EQ(scene.editable->editableProbeOnLane(c.security, std::nullopt), c.expected) << c.name;
    }
}

TEST(EditableFieldProbe, TheSecureEntryFocusCheckWaitsLessThanTheSearch) {
    // Messages take 0.13 s: the search (0.15 s bounds) is answered, the focus check (0.12 s) is not.
    for (double latency : {0.0, 0.13}) {
        EditableScene scene;
        scene.focus(scene.tree.node(
            pid, framed({1000, 900, 100, 20},
                        {{"AXRole", role("AXTextField")}, {"AXSubrole", role("AXSecureTextField")}})));
        scene.under({{{"AXRole", role("AXButton")}}});
        scene.tree.ax->setLatency(latency);
        const EditableCheckResult r = scene.editable->editableProbeOnLane({false, false, true}, std::nullopt);
        EXPECT_EQ(r.role, "AXButton") << latency;
        EXPECT_EQ(r.secure, latency == 0.0) << latency;
    }
}

}  // namespace
}  // namespace tavlin
