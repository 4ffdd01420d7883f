#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "TavlinMac/probes/injection_engine.h"
#include "tests/injection/engine_rig.h"
#include "tests/probes/ax_probe_rig.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

constexpr int32_t appPID = 42;
const Rect everywhere{0, 0, 1920, 1080};

// An engine over a scripted tree; the pointer at (500, 300), application 42 ("Notes") in front.
struct ProbeEngine {
    explicit ProbeEngine(bool preLogin = false, bool withIBeamTest = false) {
        rig = std::make_unique<EngineRig>(
            preLogin, std::vector<DisplayInfo>{makeDisplay(1, everywhere, true)},
            [&](InjectionEngine::Dependencies& deps) {
                ax = std::make_shared<FakeAccessibility>(std::dynamic_pointer_cast<ManualClock>(deps.clock));
                deps.accessibility = ax;
                // The engine's own surface probe, which knows this program's windows.
                deps.hooks.surfaceProbe = nullptr;
                if (withIBeamTest) deps.isSystemIBeamCursor = [this] { return iBeam.load(); };
            });
        rig->workspace->setFrontmost(RunningApplication{"org.example.notes", "Notes", appPID});
        app = add({{"AXRole", role("AXApplication")}});
    }

    AccessibilityElement add(Attrs attrs, int32_t pid = appPID) {
        FakeAccessibility::Node node;
        node.pid = pid;
        node.attributes = std::move(attrs);
        return ax->add(std::move(node));
    }
    AccessibilityElement under(const char* role) {
        const AccessibilityElement element = add({{"AXRole", std::string(role)}});
        ax->placeAt(everywhere, element);
        return element;
    }

    EditableCheckResult editableAt(bool useCache) {
        auto answer = std::make_shared<std::promise<EditableCheckResult>>();
        std::future<EditableCheckResult> future = answer->get_future();
        rig->engine->editableAt(useCache,
                                [answer](EditableCheckResult r) { answer->set_value(std::move(r)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }
    bool hasSelectionAtCursor() {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> future = answer->get_future();
        rig->engine->hasSelectionAtCursor([answer](bool r) { answer->set_value(r); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }

    std::shared_ptr<FakeAccessibility> ax;
    std::atomic<bool> iBeam = false;
    std::unique_ptr<EngineRig> rig;
    AccessibilityElement app;
};

EditableCheckResult restricted(const char* appName) {
    EditableCheckResult r;
    r.editable = r.isIBeam = r.secure = true;
    r.role = "AXSecureTextField";
    r.appName = appName;
    return r;
}

EditableCheckResult found(bool editable, std::string role) {
    EditableCheckResult r;
    r.editable = editable;
    r.role = std::move(role);
    r.pid = appPID;
    r.appName = "Notes";
    return r;
}

TEST(AccessibilityProbes, TheLoginWindowAndALockedScreenAnswerWithoutTheTree) {
    ProbeEngine atLogin(true);
    atLogin.under("AXTextField");
    // The login-window agent counts as locked too: the login window's answer wins.
    EXPECT_EQ(atLogin.editableAt(false), restricted("loginwindow"));
    EXPECT_FALSE(atLogin.hasSelectionAtCursor());
    EXPECT_EQ(atLogin.ax->messageCount(), 0);

    ProbeEngine locked;
    locked.under("AXTextField");
    locked.rig->session->setLocked(true);
    EXPECT_EQ(locked.editableAt(true), restricted("ScreenSaverEngine"));
    EXPECT_FALSE(locked.hasSelectionAtCursor());
    EXPECT_EQ(locked.ax->messageCount(), 0);
}

TEST(AccessibilityProbes, ARecentAnswerIsGivenAgainForAQuarterSecond) {
    ProbeEngine probe;
    const AccessibilityElement element = probe.under("AXTextField");
    EXPECT_EQ(probe.editableAt(true), found(true, "AXTextField"));
    probe.ax->setValue(element, "AXRole", std::string("AXButton"));
    const int messages = probe.ax->messageCount();

    probe.rig->clock->advance(0.249);
    EXPECT_EQ(probe.editableAt(true), found(true, "AXTextField"));
    EXPECT_EQ(probe.ax->messageCount(), messages);
    // Asked for a fresh answer, the tree is read whatever the cache holds.
    EXPECT_EQ(probe.editableAt(false), found(false, "AXButton"));

    probe.ax->setValue(element, "AXRole", std::string("AXTextArea"));
    probe.rig->clock->advance(0.25);
    EXPECT_EQ(probe.editableAt(true), found(true, "AXTextArea"));

    // A click drops the answer.
    probe.ax->setValue(element, "AXRole", std::string("AXSearchField"));
    probe.rig->engine->click(EngineMouseButton::left, 1, std::nullopt);
    probe.rig->settle();
    EXPECT_EQ(probe.editableAt(true), found(true, "AXSearchField"));
}

TEST(AccessibilityProbes, SecureAnswersAreNeverCachedAndSecureEntrySkipsTheCache) {
    ProbeEngine probe;
    const AccessibilityElement element = probe.under("AXSecureTextField");
    EditableCheckResult secure = found(true, "AXSecureTextField");
    secure.secure = secure.isIBeam = true;
    EXPECT_EQ(probe.editableAt(true), secure);
    probe.ax->setValue(element, "AXRole", std::string("AXButton"));
    EXPECT_EQ(probe.editableAt(true), found(false, "AXButton"));

    // Under secure entry the cache is not read, but a plain answer still goes into it.
    probe.rig->session->setSecureInput(true);
    probe.ax->setValue(element, "AXRole", std::string("AXImage"));
    EXPECT_EQ(probe.editableAt(true), found(false, "AXImage"));
    probe.rig->session->setSecureInput(false);
    const int messages = probe.ax->messageCount();
    EXPECT_EQ(probe.editableAt(true), found(false, "AXImage"));
    EXPECT_EQ(probe.ax->messageCount(), messages);
}

TEST(AccessibilityProbes, OwnWindowsAreNotRead) {
    ProbeEngine probe;
    probe.under("AXTextField");
    probe.rig->engine->markOwnWindowActive();
    EditableCheckResult own;
    own.role = "self-window";
    own.pid = InjectionEngine::ownPID();
    own.appName = "Corvane";
    EXPECT_EQ(probe.editableAt(false), own);
    EXPECT_FALSE(probe.hasSelectionAtCursor());
    EXPECT_EQ(probe.ax->messageCount(), 0);
}

TEST(AccessibilityProbes, ATreeThatStallsEveryCallIsAnsweredWithinItsTimeOuts) {
    ProbeEngine probe;
    const AccessibilityElement group = probe.under("AXGroup");
    const AccessibilityElement field = probe.add({{"AXRole", role("AXTextField")}});
    probe.ax->setValue(group, "AXChildren", std::vector<AccessibilityElement>{field});
    probe.ax->setValue(probe.app, "AXFocusedUIElement", field);
    const AccessibilityElement systemWide = probe.add({{"AXFocusedApplication", probe.app}}, 0);
    probe.ax->setSystemWide(systemWide);
    probe.ax->setLatency(30);

    const double start = probe.rig->clock->monotonic();
    EditableCheckResult absent;
    EXPECT_EQ(probe.editableAt(false), absent);
    const double editableTook = probe.rig->clock->monotonic() - start;
    EXPECT_FALSE(probe.hasSelectionAtCursor());
    const double bothTook = probe.rig->clock->monotonic() - start;
    // Each message gives up at its bound (at most 0.25 s); a handful of them are sent.
    EXPECT_LE(editableTook, 2.0);
    EXPECT_LE(bothTook - editableTook, 2.0);
}

TEST(AccessibilityProbes, PointerMotionNeverWaitsForTheTree) {
    ProbeEngine probe;
    probe.under("AXTextField");
    probe.ax->holdMessages();
    std::atomic<bool> answered = false;
    probe.rig->engine->editableAt(false, [&](const EditableCheckResult&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return probe.ax->heldMessageCount() > 0; }));

    probe.rig->engine->moveRelative(16, 1.0, 1, 10, 0);
    EXPECT_TRUE(waitUntil([&] { return !probe.rig->poster->lines().empty(); }));
    EXPECT_FALSE(answered);

    probe.ax->releaseMessages();
    EXPECT_TRUE(waitUntil([&] { return answered.load(); }));
}

TEST(AccessibilityProbes, TheCursorShapeIsAskedOnTheMainThreadWithinHalfASecond) {
    ProbeEngine probe(false, true);
    probe.under("AXGroup");
    probe.iBeam = true;
    std::thread mainThread([&] { probe.rig->mainThread->run(); });
    EditableCheckResult promoted = found(true, "IBeam(AXGroup)");
    promoted.isIBeam = true;
    EXPECT_EQ(probe.editableAt(false), promoted);
    probe.rig->mainThread->stop();
    mainThread.join();

    // A main thread that does not answer counts as no I-beam.
    EXPECT_EQ(probe.editableAt(false), found(false, "AXGroup"));
}

TEST(AccessibilityProbes, WithoutATreeTheAnswersAreThoseOfAnAbsentTree) {
    EngineRig rig;
    EXPECT_FALSE(rig.engine->ensureManualAccessibility(4242, true));
    std::promise<EditableCheckResult> answer;
    rig.engine->editableAt(false, [&](EditableCheckResult r) { answer.set_value(std::move(r)); });
    EXPECT_EQ(answer.get_future().get(), EditableCheckResult{});
    std::promise<bool> selection;
    rig.engine->hasSelectionAtCursor([&](bool r) { selection.set_value(r); });
    EXPECT_FALSE(selection.get_future().get());
}

}  // namespace
}  // namespace tavlin
