#include "platform/atspi/layered_accessibility.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/support/fake_accessibility.h"

namespace tavlin {
namespace {

// The elements inside windows, scripted: ids far above the window level's.
class ScriptedContents final : public WindowContents {
  public:
    static constexpr uint64_t base = uint64_t(1) << 40;

    AccessibilityElement add(int32_t pid, std::map<std::string, AccessibilityValue> attributes,
                             AccessibilityElement window = {}) {
        const AccessibilityElement element{base + nodes.size() + 1};
        nodes[element.id] = {pid, std::move(attributes), window.id ? window : element};
        return element;
    }
    AccessibilityElement addWindow(int32_t pid, Rect frame) {
        const AccessibilityElement window =
            add(pid, {{"AXPosition", Point{frame.x, frame.y}}, {"AXSize", Size{frame.width, frame.height}}});
        frames[pid].emplace_back(window, frame);
        return window;
    }

    bool ownsElement(AccessibilityElement element) const override { return element.id > base; }
    std::vector<std::pair<AccessibilityElement, Rect>> windows(int32_t pid) override { return frames[pid]; }
    std::optional<AccessibilityElement> menuBar(int32_t pid) override { return lookup(bars, pid); }
    std::optional<AccessibilityElement> windowOf(AccessibilityElement element) override {
        if (!nodes.count(element.id)) return std::nullopt;
        return nodes[element.id].window;
    }
    std::optional<AccessibilityElement> focusedElement(int32_t pid) override { return lookup(focus, pid); }
    std::optional<int32_t> focusedApplication() override { return focusedPID; }
    std::vector<std::pair<AccessibilityElement, Rect>> windowsAt(Point point) override {
        std::vector<std::pair<AccessibilityElement, Rect>> found;
        for (const auto& [pid, list] : frames)
            for (const auto& [window, frame] : list)
                if (frame.contains(point)) found.emplace_back(window, frame);
        return found;
    }
    std::optional<AccessibilityElement> elementAtPoint(AccessibilityElement window, Point, double) override {
        return lookup(inWindow, int32_t(window.id - base));
    }
    using WindowContents::elementAtPoint;

    bool isTrusted() override { return true; }
    std::optional<AccessibilityElement> elementAtPoint(Point, double) override { return atPoint; }
    // The element at a point inside one window.
    void placeIn(AccessibilityElement window, AccessibilityElement element) {
        inWindow[int32_t(window.id - base)] = element;
    }
    std::optional<AccessibilityElement> applicationElement(int32_t) override { return std::nullopt; }
    std::optional<int32_t> pid(AccessibilityElement element) override {
        if (!nodes.count(element.id)) return std::nullopt;
        return nodes[element.id].pid;
    }
    void setMessagingTimeout(AccessibilityElement, double) override {}
    std::optional<AccessibilityValue> attribute(AccessibilityElement element, const std::string& name) override {
        if (!nodes.count(element.id)) return std::nullopt;
        auto& attributes = nodes[element.id].attributes;
        if (!attributes.count(name)) return std::nullopt;
        return attributes[name];
    }
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement, const std::string&,
                                                             const AccessibilityValue&) override {
        return std::nullopt;
    }
    bool isAttributeSettable(AccessibilityElement, const std::string&) override { return false; }
    bool setAttribute(AccessibilityElement, const std::string&, const AccessibilityValue&) override { return false; }
    std::vector<std::string> actionNames(AccessibilityElement element) override {
        return ownsElement(element) ? std::vector<std::string>{"AXPress"} : std::vector<std::string>{};
    }
    bool performAction(AccessibilityElement element, const std::string&) override {
        pressed.push_back(element);
        return true;
    }

    struct Node {
        int32_t pid = 0;
        std::map<std::string, AccessibilityValue> attributes;
        AccessibilityElement window;
    };
    std::map<uint64_t, Node> nodes;
    std::map<int32_t, std::vector<std::pair<AccessibilityElement, Rect>>> frames;
    std::map<int32_t, AccessibilityElement> bars;
    std::map<int32_t, AccessibilityElement> focus;
    std::optional<AccessibilityElement> atPoint;
    std::optional<int32_t> focusedPID;
    // The element at any point of a window, by the window's index.
    std::map<int32_t, AccessibilityElement> inWindow;
    std::vector<AccessibilityElement> pressed;

  private:
    static std::optional<AccessibilityElement> lookup(const std::map<int32_t, AccessibilityElement>& map, int32_t pid) {
        auto it = map.find(pid);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }
};

constexpr int32_t appPID = 4242;
constexpr int32_t otherPID = 4343;

// The window in front at every point, as a window manager would stack them.
class ScriptedStack final : public AccessibilityWindowStack {
  public:
    std::optional<StackedWindow> frontWindowAt(Point) override { return front; }
    std::optional<StackedWindow> activeWindow() override { return active; }
    std::optional<StackedWindow> front, active;
};

class LayeredAccessibilityTest : public ::testing::Test {
  protected:
    LayeredAccessibilityTest() {
        app = windowLevel->add({appPID, {{"AXRole", std::string("AXApplication")}}, {}, {}, {}});
        // The window manager's frame is a little larger than the program's own window.
        window = windowLevel->add({appPID,
                                   {{"AXRole", std::string("AXWindow")},
                                    {"AXTitle", std::string("Test program")},
                                    {"AXPosition", Point{100, 80}},
                                    {"AXSize", Size{640, 500}}},
                                   {},
                                   {},
                                   app});
        close = windowLevel->add({appPID, {{"AXRole", std::string("AXButton")}}, {}, {"AXPress"}, window});
        windowLevel->putAttribute(window, "AXChildren", std::vector<AccessibilityElement>{close});
        windowLevel->putAttribute(app, "AXWindows", std::vector<AccessibilityElement>{window});
        innerWindow = contents->addWindow(appPID, {104, 104, 632, 472});
        contents->addWindow(appPID, {900, 900, 100, 100});
        field = contents->add(appPID, {{"AXRole", std::string("AXTextField")}}, innerWindow);
        contents->nodes[innerWindow.id].attributes["AXChildren"] = std::vector<AccessibilityElement>{field};
        contents->nodes[field.id].attributes["AXParent"] = innerWindow;
    }

    std::shared_ptr<FakeAccessibility> windowLevel = std::make_shared<FakeAccessibility>();
    std::shared_ptr<ScriptedContents> contents = std::make_shared<ScriptedContents>();
    LayeredAccessibility ax{windowLevel, windowLevel, contents};
    AccessibilityElement app, window, close, innerWindow, field;
};

TEST_F(LayeredAccessibilityTest, AWindowHoldsItsButtonsAndThenTheElementsOfItsMatchingWindow) {
    EXPECT_EQ(ax.attribute(window, "AXChildren"),
              AccessibilityValue(std::vector<AccessibilityElement>{close, field}));
    EXPECT_EQ(ax.attribute(field, "AXWindow"), AccessibilityValue(window));
    EXPECT_EQ(ax.attribute(innerWindow, "AXParent"), AccessibilityValue(window));
    // Below the top level, parents stay the contents' own.
    EXPECT_EQ(ax.attribute(field, "AXParent"), AccessibilityValue(innerWindow));
    // Several at once read as one by one.
    EXPECT_EQ(ax.attributes(field, {"AXRole", "AXWindow"}),
              (std::vector<std::optional<AccessibilityValue>>{std::string("AXTextField"), window}));
    // Windows keep what the window level says of them.
    EXPECT_EQ(ax.stringAttribute(window, "AXTitle"), "Test program");
}

TEST_F(LayeredAccessibilityTest, AWindowLevelThatListsNoChildrenStillGivesTheWindowsButtons) {
    const AccessibilityElement bare = windowLevel->add({appPID,
                                                        {{"AXRole", std::string("AXWindow")},
                                                         {"AXPosition", Point{100, 80}},
                                                         {"AXSize", Size{640, 500}},
                                                         {"AXCloseButton", close}},
                                                        {},
                                                        {},
                                                        app});
    EXPECT_EQ(ax.attribute(bare, "AXChildren"), AccessibilityValue(std::vector<AccessibilityElement>{close, field}));
}

TEST_F(LayeredAccessibilityTest, TheSystemWideElementNamesTheFocusedApplicationAndElement) {
    const auto systemWide = ax.systemWideElement();
    ASSERT_TRUE(systemWide);
    EXPECT_FALSE(contents->ownsElement(*systemWide));
    EXPECT_EQ(ax.stringAttribute(*systemWide, "AXRole"), "AXSystemWide");
    EXPECT_EQ(ax.pid(*systemWide), std::nullopt);
    // Nothing holds the focus as far as the contents can tell.
    EXPECT_FALSE(ax.attribute(*systemWide, "AXFocusedApplication"));
    contents->focusedPID = appPID;
    contents->focus[appPID] = field;
    EXPECT_EQ(ax.attributes(*systemWide, {"AXFocusedApplication", "AXFocusedUIElement"}),
              (std::vector<std::optional<AccessibilityValue>>{app, field}));
    windowLevel->setTrusted(false);
    EXPECT_FALSE(ax.systemWideElement());
}

TEST_F(LayeredAccessibilityTest, EachElementIsReadAndDrivenByTheReaderThatHandedItOut) {
    EXPECT_EQ(ax.pid(field), appPID);
    EXPECT_EQ(ax.pid(window), appPID);
    EXPECT_EQ(ax.actionNames(field), std::vector<std::string>{"AXPress"});
    EXPECT_EQ(ax.actionNames(close), std::vector<std::string>{"AXPress"});
    EXPECT_TRUE(ax.performAction(field, "AXPress"));
    EXPECT_EQ(contents->pressed, std::vector<AccessibilityElement>{field});
    contents->atPoint = field;
    EXPECT_EQ(ax.elementAtPoint({200, 200}, 0.25), field);
}

TEST_F(LayeredAccessibilityTest, TheApplicationsMenuBarAndFocusComeFromInsideItsWindows) {
    const AccessibilityElement bar = contents->add(appPID, {{"AXRole", std::string("AXMenuBar")}}, innerWindow);
    contents->bars[appPID] = bar;
    contents->focus[appPID] = field;
    EXPECT_EQ(ax.attribute(app, "AXMenuBar"), AccessibilityValue(bar));
    EXPECT_EQ(ax.attribute(app, "AXFocusedUIElement"), AccessibilityValue(field));
}

TEST_F(LayeredAccessibilityTest, WithNothingInsideTheWindowLevelAnswersAlone) {
    contents->frames.clear();
    EXPECT_EQ(ax.attribute(window, "AXChildren"), AccessibilityValue(std::vector<AccessibilityElement>{close}));
    EXPECT_FALSE(ax.attribute(app, "AXMenuBar"));
    EXPECT_TRUE(ax.isTrusted());
    windowLevel->setTrusted(false);
    EXPECT_FALSE(ax.isTrusted());
}

// Two programs' windows over the same point: the test program's (at the back) and another one's.
class StackedWindowsTest : public LayeredAccessibilityTest {
  protected:
    StackedWindowsTest() {
        otherApp = windowLevel->add({otherPID, {{"AXRole", std::string("AXApplication")}}, {}, {}, {}});
        otherWindow = windowLevel->add({otherPID,
                                        {{"AXRole", std::string("AXWindow")},
                                         {"AXPosition", Point{150, 120}},
                                         {"AXSize", Size{400, 300}}},
                                        {},
                                        {},
                                        otherApp});
        windowLevel->putAttribute(otherApp, "AXWindows", std::vector<AccessibilityElement>{otherWindow});
        otherInner = contents->addWindow(otherPID, {154, 144, 392, 272});
        button = contents->add(otherPID, {{"AXRole", std::string("AXButton")}}, otherInner);
        contents->placeIn(innerWindow, field);
        contents->placeIn(otherInner, button);
    }

    std::shared_ptr<ScriptedStack> stack = std::make_shared<ScriptedStack>();
    LayeredAccessibility stacked{windowLevel, windowLevel, contents, stack};
    AccessibilityElement otherApp, otherWindow, otherInner, button;
    StackedWindow front{window, appPID, {100, 80, 640, 500}};
    StackedWindow otherFront{otherWindow, otherPID, {150, 120, 400, 300}};
};

TEST_F(StackedWindowsTest, ThePointIsReadInTheWindowInFront) {
    const Point point{300, 300};
    stack->front = otherFront;
    EXPECT_EQ(stacked.elementAtPoint(point, 0.25), button);
    stack->front = front;
    EXPECT_EQ(stacked.elementAtPoint(point, 0.25), field);
}

TEST_F(StackedWindowsTest, AWindowInFrontWithNothingInsideHidesTheOnesBehind) {
    contents->frames.erase(otherPID);
    stack->front = otherFront;
    EXPECT_EQ(stacked.elementAtPoint({300, 300}, 0.25), std::nullopt);
}

TEST_F(StackedWindowsTest, APopUpOfTheFrontProgramLiesAboveItsWindow) {
    const AccessibilityElement popUp = contents->addWindow(appPID, {250, 250, 120, 160});
    const AccessibilityElement item = contents->add(appPID, {{"AXRole", std::string("AXMenuItem")}}, popUp);
    contents->placeIn(popUp, item);
    stack->front = front;
    EXPECT_EQ(stacked.elementAtPoint({300, 300}, 0.25), item);
}

TEST_F(StackedWindowsTest, TheFocusedApplicationIsTheOneWithTheActiveWindow) {
    contents->focusedPID = appPID;
    contents->focus[appPID] = field;
    const auto systemWide = *stacked.systemWideElement();
    // The contents' focused program has lost the keyboard to one that publishes nothing.
    stack->active = otherFront;
    EXPECT_EQ(stacked.elementAttribute(systemWide, "AXFocusedApplication"), otherApp);
    EXPECT_FALSE(stacked.attribute(systemWide, "AXFocusedUIElement"));
    stack->active = front;
    EXPECT_EQ(stacked.elementAttribute(systemWide, "AXFocusedUIElement"), field);
    stack->active.reset();
    EXPECT_FALSE(stacked.attribute(systemWide, "AXFocusedApplication"));
}

TEST_F(StackedWindowsTest, OverNoStackedWindowTheContentsAnswer) {
    stack->front.reset();
    EXPECT_EQ(stacked.elementAtPoint({300, 300}, 0.25), field);
}

TEST(MatchingWindow, TheClosestFrameWhoseCentreLiesInTheDecoratedFrame) {
    const Rect frame{100, 80, 640, 500};
    const AccessibilityElement a{1}, b{2}, c{3};
    EXPECT_EQ(matchingWindow(frame, {{a, {104, 104, 632, 472}}}), a);
    EXPECT_EQ(matchingWindow(frame, {{a, {900, 900, 100, 100}}}), std::nullopt);
    EXPECT_EQ(matchingWindow(frame, {{a, {200, 200, 100, 100}}, {b, {104, 104, 632, 472}}, {c, {900, 0, 10, 10}}}), b);
    EXPECT_EQ(matchingWindow(frame, {}), std::nullopt);
}

}  // namespace
}  // namespace tavlin
