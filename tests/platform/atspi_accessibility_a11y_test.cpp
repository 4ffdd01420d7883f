#include "platform/atspi/atspi_accessibility.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/support/a11y/a11y_test_program.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

class AtspiAccessibilityTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!useA11yDisplay()) return;
        program = new A11yTestProgram(TAVLIN_A11Y_TEST_PROGRAM);
        if (!program->ready()) return;
        ax = new AtspiAccessibility;
        // The program registers with the accessibility registry on its own time.
        ready = waitUntil([] { return !ax->windows(program->pid()).empty(); }, std::chrono::seconds(30));
    }
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ready) << "the test program did not show its window over AT-SPI"; }

    AccessibilityElement at(const std::string& widget) {
        auto element = ax->elementAtPoint(program->centre(widget), 10);
        EXPECT_TRUE(element) << widget;
        return element.value_or(AccessibilityElement{});
    }

    static inline A11yTestProgram* program = nullptr;
    static inline AtspiAccessibility* ax = nullptr;  // lives as long as the process, as its thread does
    static inline bool ready = false;
};

TEST_F(AtspiAccessibilityTest, ElementsAtPointsCarryTheRolesTheProbesKnow) {
    const AccessibilityElement field = at("field");
    EXPECT_EQ(ax->stringAttribute(field, "AXRole"), "AXTextField");
    EXPECT_EQ(ax->stringAttribute(field, "AXSubrole"), std::nullopt);
    EXPECT_EQ(ax->pid(field), program->pid());
    const AccessibilityElement password = at("password");
    EXPECT_EQ(ax->stringAttribute(password, "AXSubrole"), "AXSecureTextField");
    const AccessibilityElement button = at("button");
    EXPECT_EQ(ax->stringAttribute(button, "AXRole"), "AXButton");
    EXPECT_EQ(ax->stringAttribute(button, "AXTitle"), "Play");
    const auto actions = ax->actionNames(button);
    EXPECT_NE(std::find(actions.begin(), actions.end(), "AXPress"), actions.end());
    const auto frame = ax->attributes(button, {"AXPosition", "AXSize"});
    ASSERT_TRUE(frame[0] && frame[1]);
    const Point origin = std::get<Point>(*frame[0]);
    const Size size = std::get<Size>(*frame[1]);
    EXPECT_TRUE((Rect{origin.x, origin.y, size.width, size.height}.contains(program->centre("button"))));
}

// Every menu item under `element` that has a shortcut, by title: its key and modifiers.
void collectShortcuts(AtspiAccessibility& ax, AccessibilityElement element, int depth,
                      std::map<std::string, std::pair<std::string, double>>& shortcuts) {
    const auto children = ax.attribute(element, "AXChildren");
    if (!children || depth > 4) return;
    for (const AccessibilityElement child : std::get<std::vector<AccessibilityElement>>(*children)) {
        const auto title = ax.stringAttribute(child, "AXTitle");
        const auto key = ax.stringAttribute(child, "AXMenuItemCmdChar");
        const auto modifiers = ax.attribute(child, "AXMenuItemCmdModifiers");
        if (title && key && modifiers) shortcuts[*title] = {*key, std::get<double>(*modifiers)};
        collectShortcuts(ax, child, depth + 1, shortcuts);
    }
}

TEST_F(AtspiAccessibilityTest, MenuItemsCarryTheirShortcuts) {
    const auto bar = ax->menuBar(program->pid());
    ASSERT_TRUE(bar);
    EXPECT_EQ(ax->stringAttribute(*bar, "AXRole"), "AXMenuBar");
    std::map<std::string, std::pair<std::string, double>> shortcuts;
    collectShortcuts(*ax, *bar, 0, shortcuts);
    using Shortcut = std::pair<std::string, double>;
    EXPECT_EQ(shortcuts["Undo"], Shortcut("Z", 0));
    EXPECT_EQ(shortcuts["Redo"], Shortcut("Z", 1));
    EXPECT_EQ(shortcuts["Zoom In"], Shortcut("=", 0));
    EXPECT_EQ(shortcuts["Zoom Out"], Shortcut("-", 0));
}

TEST_F(AtspiAccessibilityTest, TheSelectionOfATextAreaReadsWithItsBounds) {
    const AccessibilityElement area = at("area");
    EXPECT_EQ(ax->stringAttribute(area, "AXRole"), "AXTextArea");
    EXPECT_EQ(ax->stringAttribute(area, "AXSelectedText"), "world");
    EXPECT_EQ(ax->attribute(area, "AXSelectedTextRange"), AccessibilityValue(TextRange{6, 5}));
    const auto bounds = ax->parameterizedAttribute(area, "AXBoundsForRange", TextRange{6, 5});
    ASSERT_TRUE(bounds);
    const Rect rect = std::get<Rect>(*bounds);
    EXPECT_GT(rect.width, 0);
    EXPECT_GT(rect.height, 0);
}

TEST_F(AtspiAccessibilityTest, ASliderStepsItsValue) {
    const AccessibilityElement slider = at("slider");
    EXPECT_EQ(ax->stringAttribute(slider, "AXRole"), "AXSlider");
    const auto before = ax->attribute(slider, "AXValue");
    ASSERT_TRUE(before);
    EXPECT_TRUE(ax->performAction(slider, "AXIncrement"));
    const auto after = ax->attribute(slider, "AXValue");
    ASSERT_TRUE(after);
    EXPECT_GT(std::get<double>(*after), std::get<double>(*before));
    EXPECT_TRUE(ax->setAttribute(slider, "AXValue", 50.0));
    EXPECT_EQ(ax->attribute(slider, "AXValue"), AccessibilityValue(50.0));
}

TEST_F(AtspiAccessibilityTest, TheFocusedElementFollowsTheProgramsFocus) {
    const AccessibilityElement area = at("area");
    EXPECT_TRUE(waitUntil([&] { return ax->focusedElement(program->pid()) == area; }));
    EXPECT_EQ(ax->focusedApplication(), program->pid());
    const AccessibilityElement field = at("field");
    ASSERT_TRUE(ax->setAttribute(field, "AXFocused", true));
    EXPECT_TRUE(waitUntil([&] { return ax->focusedElement(program->pid()) == field; }));
    EXPECT_EQ(ax->attribute(area, "AXFocused"), AccessibilityValue(false));
}

TEST_F(AtspiAccessibilityTest, AStoppedProgramCostsATimeOutAndReadsAsAbsent) {
    const AccessibilityElement field = at("field");
    ax->setMessagingTimeout(field, 0.2);
    program->signal(SIGSTOP);
    EXPECT_EQ(ax->stringAttribute(field, "AXTitle"), std::nullopt);
    // Remembered as slow: even what libatspi keeps at hand reads as absent for a while.
    EXPECT_EQ(ax->stringAttribute(field, "AXRole"), std::nullopt);
    EXPECT_EQ(ax->attribute(field, "AXValue"), std::nullopt);
    program->signal(SIGCONT);
}

}  // namespace
}  // namespace tavlin
