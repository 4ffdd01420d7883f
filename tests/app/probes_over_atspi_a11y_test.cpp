// The probes the phone drives, over a real program's elements: a Qt program of ours on a display
// with a window manager, its elements read over AT-SPI below the EWMH window level, as the program
// composes them. Pointer and keys go through XTest, so what the probes decide reaches the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/commands/injection_command_engine.h"
#include "TavlinMac/media_control/media_scrubber.h"
#include "TavlinMac/probes/editable_route.h"
#include "TavlinMac/probes/inline_route_context.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/menu_discovery.h"
#include "TavlinMac/probes/system_cursor_terrain_observer.h"
#include "TavlinMac/probes/window_title_probe.h"
#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/layered_accessibility.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_workspace.h"
#include "tests/support/a11y/a11y_test_program.h"
#include "tests/support/main_loop_thread.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_managed_window.h"

namespace tavlin {
namespace {

constexpr const char* windowTitle = "Tavlin accessibility test";

// The desktop services as the program builds them, on the accessibility display.
struct Desktop {
    MainLoopThread mainLoop;
    std::shared_ptr<X11Displays> displays = std::make_shared<X11Displays>();
    std::shared_ptr<X11EventPoster> poster = std::make_shared<X11EventPoster>(displays);
    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>(mainLoop.loop());
    std::shared_ptr<X11WindowAccessibility> windowLevel =
        std::make_shared<X11WindowAccessibility>(displays, mainLoop.loop());
    std::shared_ptr<AtspiAccessibility> contents = std::make_shared<AtspiAccessibility>();
    std::shared_ptr<LayeredAccessibility> ax =
        std::make_shared<LayeredAccessibility>(windowLevel, windowLevel, contents, windowLevel);
};

class ProbesOverAtspiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!useA11yDisplay()) return;
        // Started before any thread of ours: the program is forked from this process.
        program = new A11yTestProgram(TAVLIN_A11Y_TEST_PROGRAM);
        if (!program->ready()) return;
        desktop = new Desktop;
        const int32_t pid = program->pid();
        // The window manager makes the new window the active one; the program registers its tree with
        // the accessibility registry on its own time.
        ready = waitUntil(
            [pid] {
                const auto front = desktop->workspace->frontmostApplication();
                return front && front->pid == pid && !desktop->contents->windows(pid).empty();
            },
            std::chrono::seconds(30));
    }
    // The desktop's threads live as long as the process, as the AT-SPI backend's does.
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(ready) << "the test program did not come to the front with its tree over AT-SPI";
        menus = std::make_shared<AppMenuDiscovery>(AppMenuDiscovery::Dependencies{desktop->ax});
        MediaSceneDetector::Dependencies scene;
        scene.accessibility = desktop->ax;
        scene.workspace = desktop->workspace;
        scene.ownPID = InjectionEngine::ownPID();
        scrubber = std::make_shared<MediaScrubber>(
            MediaScrubber::Dependencies{std::make_shared<MediaSceneDetector>(std::move(scene)), nullptr});
        InjectionEngine::Dependencies deps;
        deps.poster = desktop->poster;
        deps.displays = desktop->displays;
        deps.workspace = desktop->workspace;
        deps.accessibility = desktop->ax;
        deps.mainThread = desktop->mainLoop.loop();
        deps.hooks.menus = menus;
        deps.hooks.windowMedia = scrubber;
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        scrubber->attach(engine);
        commands.engine = makeInjectionCommandEngine(engine, nullptr);
        routes.engine = engine;
    }
    void TearDown() override {
        if (engine) engine->waitUntilIdle();
    }

    // A command word as the phone sends it.
    void command(std::vector<std::pair<std::string, std::string>> query) {
        HttpRouteRequest request;
        request.head.method = "GET";
        request.head.queryItems.insert(query.begin(), query.end());
        std::optional<HTTPResponse> answer;
        handleCommand(commands, request, HttpResponder([&](HTTPResponse r) { answer = std::move(r); }));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusCode, 200);
    }
    // The editable-field route's answer with the pointer where it is.
    nlohmann::json editableAnswer(std::vector<std::pair<std::string, std::string>> query) {
        HttpRouteRequest request;
        request.head.method = "GET";
        request.head.queryItems.insert(query.begin(), query.end());
        std::mutex mutex;
        std::optional<HTTPResponse> answer;
        handleEditableCheck(routes, request, HttpResponder([&](HTTPResponse r) {
                                std::lock_guard lock(mutex);
                                answer = std::move(r);
                            }));
        const bool answered = waitUntil([&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        });
        std::lock_guard lock(mutex);
        if (!answered || answer->statusCode != 200) return {};
        return nlohmann::json::parse(answer->body.begin(), answer->body.end());
    }
    AccessibilityElement at(Point point) {
        const auto element = desktop->ax->elementAtPoint(point, 10);
        EXPECT_TRUE(element);
        return element.value_or(AccessibilityElement{});
    }
    std::optional<double> sliderValue() {
        const auto value = desktop->ax->attribute(at(program->centre("slider")), "AXValue");
        const double* number = value ? std::get_if<double>(&*value) : nullptr;
        return number ? std::optional(*number) : std::nullopt;
    }

    static inline A11yTestProgram* program = nullptr;
    static inline Desktop* desktop = nullptr;
    static inline bool ready = false;

    std::shared_ptr<AppMenuDiscovery> menus;
    std::shared_ptr<MediaScrubber> scrubber;
    std::shared_ptr<InjectionEngine> engine;
    CommandContext commands;
    InlineRouteContext routes;
};

TEST_F(ProbesOverAtspiTest, TheWindowKeepsItsTitleAndCloseButtonAndHoldsTheProgramsElements) {
    Accessibility& ax = *desktop->ax;
    const auto app = ax.applicationElement(program->pid());
    ASSERT_TRUE(app);
    EXPECT_FALSE(desktop->contents->ownsElement(*app));
    const auto window = ax.elementAttribute(*app, "AXFocusedWindow");
    ASSERT_TRUE(window);
    EXPECT_FALSE(desktop->contents->ownsElement(*window));
    EXPECT_EQ(ax.stringAttribute(*window, "AXTitle"), windowTitle);
    EXPECT_EQ(WindowTitleProbe::frontWindowTitle(ax, program->pid()), windowTitle);
    const auto close = ax.elementAttribute(*window, "AXCloseButton");
    ASSERT_TRUE(close);
    EXPECT_EQ(ax.stringAttribute(*close, "AXSubrole"), "AXCloseButton");

    // The window's children: its buttons, then the program's own elements.
    const auto children = ax.attribute(*window, "AXChildren");
    ASSERT_TRUE(children);
    const auto& list = std::get<std::vector<AccessibilityElement>>(*children);
    EXPECT_NE(std::find(list.begin(), list.end(), *close), list.end());
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](AccessibilityElement e) {
        return desktop->contents->ownsElement(e);
    }));
    // A field inside lies in that same window, and its ancestors lead up to it.
    const AccessibilityElement field = at(program->centre("field"));
    EXPECT_TRUE(desktop->contents->ownsElement(field));
    EXPECT_EQ(ax.elementAttribute(field, "AXWindow"), window);
    std::optional<AccessibilityElement> up = field;
    for (int depth = 0; depth < 12 && up && *up != *window; ++depth) up = ax.elementAttribute(*up, "AXParent");
    EXPECT_EQ(up, window);
}

TEST_F(ProbesOverAtspiTest, TheSystemWideElementNamesTheFrontProgramAndItsFocusedText) {
    Accessibility& ax = *desktop->ax;
    const auto systemWide = ax.systemWideElement();
    ASSERT_TRUE(systemWide);
    EXPECT_EQ(ax.elementAttribute(*systemWide, "AXFocusedApplication"), ax.applicationElement(program->pid()));
    const AccessibilityElement area = at(program->centre("area"));
    EXPECT_EQ(ax.elementAttribute(*systemWide, "AXFocusedUIElement"), area);
}

TEST_F(ProbesOverAtspiTest, AWindowInFrontOfTheProgramHidesWhatLiesBehindIt) {
    constexpr int32_t coverPID = 1000077;
    const Point field = program->centre("field");
    ASSERT_TRUE(desktop->contents->ownsElement(at(field)));
    // A window of a program that publishes no tree comes up over the field, and in front.
    XManagedWindow cover(managedWindowSpec(coverPID, {field.x - 80, field.y - 30, 240, 60}, "Cover"));
    ASSERT_FALSE(cover.error()) << *cover.error();
    ASSERT_TRUE(waitUntil([&] {
        const auto front = desktop->windowLevel->frontWindowAt(field);
        const auto active = desktop->workspace->frontmostApplication();
        return front && front->pid == coverPID && active && active->pid == coverPID;
    }));
    EXPECT_EQ(desktop->ax->elementAtPoint(field, 10), std::nullopt);
    desktop->poster->warp(field);
    EXPECT_EQ(editableAnswer({{"fresh", "1"}}).value("editable", true), false);
    // Beside it the program still answers.
    EXPECT_TRUE(desktop->contents->ownsElement(at(program->centre("button"))));
}

TEST_F(ProbesOverAtspiTest, AStoppedProgramLeavesTheProbesAnsweringAndTheWindowLevelWorking) {
    const int32_t pid = program->pid();
    desktop->poster->warp(program->centre("field"));
    program->signal(SIGSTOP);
    // Each read gives up after its time-out: the routes answer as over a program without a tree.
    EXPECT_EQ(editableAnswer({{"fresh", "1"}}).value("ok", false), true);
    EXPECT_FALSE(menus->discoverMenus(pid, windowTitle).menuAvailable);
    EXPECT_EQ(WindowTitleProbe::frontWindowTitle(*desktop->ax, pid), windowTitle);
    const auto window = desktop->ax->elementAttribute(*desktop->ax->applicationElement(pid), "AXFocusedWindow");
    ASSERT_TRUE(window);
    EXPECT_TRUE(desktop->ax->elementAttribute(*window, "AXCloseButton"));
    program->signal(SIGCONT);
}

TEST_F(ProbesOverAtspiTest, MenuDiscoveryFindsTheZoomShortcutsAndTheZoomCommandRunsTheItem) {
    const int32_t pid = program->pid();
    // The first zoom looks the menus up off the key lane; what it found serves the next one.
    command({{"c", "zoom"}, {"d", "1"}});
    ASSERT_TRUE(waitUntil([&] { return menus->menuCapabilities(pid, windowTitle).has_value(); }));
    const AppMenuCapabilities found = *menus->menuCapabilities(pid, windowTitle);
    EXPECT_TRUE(found.menuAvailable);
    EXPECT_EQ(found.zoomInSpec, "cmd+=");
    EXPECT_EQ(found.zoomOutSpec, "cmd+-");

    command({{"c", "zoom"}, {"d", "1"}});
    EXPECT_TRUE(program->waitForLine("triggered Zoom In"));
    command({{"c", "zoom"}, {"d", "-1"}});
    EXPECT_TRUE(program->waitForLine("triggered Zoom Out"));
}

TEST_F(ProbesOverAtspiTest, TheEditableFieldRouteAnswersOverFieldsPasswordsAndButtons) {
    struct Case {
        const char* widget;
        bool editable;
        bool secure;
    };
    for (const Case& c : {Case{"field", true, false}, Case{"password", true, true}, Case{"area", true, false},
                          Case{"button", false, false}}) {
        SCOPED_TRACE(c.widget);
        desktop->poster->warp(program->centre(c.widget));
        const nlohmann::json answer = editableAnswer({{"fresh", "1"}});
        ASSERT_TRUE(answer.is_object());
        EXPECT_EQ(answer.value("ok", false), true);
        EXPECT_EQ(answer.value("editable", !c.editable), c.editable);
        EXPECT_EQ(answer.value("secure", false), c.secure);
        if (c.editable) {
            EXPECT_EQ(answer.value("pid", 0), program->pid());
        }
    }
}

TEST_F(ProbesOverAtspiTest, TheSelectionRouteFindsTheSelectedWordUnderThePointer) {
    const AccessibilityElement area = at(program->centre("area"));
    const auto bounds = desktop->ax->parameterizedAttribute(area, "AXBoundsForRange", TextRange{6, 5});
    ASSERT_TRUE(bounds);
    desktop->poster->warp(std::get<Rect>(*bounds).center());
    EXPECT_EQ(editableAnswer({{"sel", "1"}}).value("has_selection", false), true);
    desktop->poster->warp(program->centre("button"));
    EXPECT_EQ(editableAnswer({{"sel", "1"}}).value("has_selection", true), false);
}

TEST_F(ProbesOverAtspiTest, TheCursorTerrainFollowsTheElementUnderThePointer) {
    // No cursor shape to go by: an arrow everywhere, so the element under the pointer decides.
    CursorTerrainObserverDependencies deps;
    deps.poster = desktop->poster;
    deps.displays = desktop->displays;
    deps.accessibility = desktop->ax;
    auto observer = std::make_shared<SystemCursorTerrainObserver>(std::move(deps));
    std::atomic<int> kind{-1};
    observer->setOnTerrainChange([&](uint8_t k, uint8_t) { kind = k; });
    observer->setEnabled(true);
    struct Case {
        const char* widget;
        CVCursorTerrainKind kind;
    };
    for (const Case& c : {Case{"field", CVCursorTerrainKind::iBeam}, Case{"button", CVCursorTerrainKind::pointer},
                          Case{"area", CVCursorTerrainKind::iBeam}}) {
        SCOPED_TRACE(c.widget);
        desktop->poster->warp(program->centre(c.widget));
        // A slow step lets the settling probe ask the tree; a report spaced out by the one before
        // it is asked for again by the next step.
        bool reached = false;
        for (int step = 0; step < 20 && !reached; ++step) {
            observer->noteMotion(1, 0);
            reached = waitUntil([&] { return kind == static_cast<int>(c.kind); }, std::chrono::seconds(1));
        }
        EXPECT_TRUE(reached);
    }
    observer->setEnabled(false);
    observer->waitUntilIdle();
}

TEST_F(ProbesOverAtspiTest, MediaScrubDragsTheSliderAsTheTimeline) {
    const std::optional<double> before = sliderValue();
    ASSERT_TRUE(before);
    command({{"c", "mediascrub"}, {"p", "1"}});
    for (int i = 0; i < 4; ++i) command({{"c", "mediascrub"}, {"p", "2"}, {"dx", "15"}});
    command({{"c", "mediascrub"}, {"p", "3"}});
    // The thumb was dragged: the program says its value moved, and the tree reads it further on. The
    // text area holds the keyboard focus, so arrow keys would not have moved it.
    EXPECT_TRUE(program->waitForLine("slider "));
    EXPECT_TRUE(waitUntil([&] {
        const auto now = sliderValue();
        return now && *now > *before + 5;
    }));
}

}  // namespace
}  // namespace tavlin
