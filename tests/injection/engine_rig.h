#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/probes/injection_engine.h"
#include "base/guarded.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/fake_session.h"
#include "tests/support/fake_workspace.h"

namespace tavlin {

// One line per hook call, e.g. "scroll 1 0 0 -12", "keyCombo right 1", "stepSlide -3".
class HookLog {
  public:
    void add(std::string line) {
        lines_.withLock([&](std::vector<std::string>& l) { l.push_back(std::move(line)); });
    }
    std::vector<std::string> lines() const { return lines_.snapshot(); }
    void clear() {
        lines_.withLock([](std::vector<std::string>& l) { l.clear(); });
    }

  private:
    Guarded<std::vector<std::string>> lines_;
};

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

inline std::string num(double value) {
    return formatCoordinate(value);
}

struct RecordingScroll final : ScrollHandler {
    explicit RecordingScroll(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void scroll(uint32_t phase, uint32_t momentum, double dx, double dy) override {
        log->add("scroll " + std::to_string(phase) + " " + std::to_string(momentum) + " " + num(dx) + " " +
                 num(dy));
    }
    void magnify(uint32_t phase, double delta) override {
        log->add("magnify " + std::to_string(phase) + " " + num(delta));
    }
    void armScrollAnchorsAfterClick(uint64_t, Point p) override {
        log->add("armAnchors " + num(p.x) + " " + num(p.y));
    }
    void resetScrollRouting() override { log->add("resetScrollRouting"); }
    std::shared_ptr<HookLog> log;
};

struct RecordingKeys final : KeyHandler {
    explicit RecordingKeys(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void keyCombo(const std::string& spec, int n) override {
        log->add("keyCombo " + spec + " " + std::to_string(n));
    }
    void typeDelta(int backspaces, const std::string& text, bool pressReturn) override {
        log->add("typeDelta " + std::to_string(backspaces) + " " + text + " " + (pressReturn ? "1" : "0"));
    }
    void releaseAppSwitcher() override { log->add("releaseAppSwitcher"); }
    void releaseAppSwitcherIfHeld() override { log->add("releaseAppSwitcherIfHeld"); }
    std::shared_ptr<HookLog> log;
};

struct RecordingWindowMedia final : WindowMediaHandler {
    explicit RecordingWindowMedia(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void winMoveBy(double dx, double dy) override { log->add("winMoveBy " + num(dx) + " " + num(dy)); }
    void winResizeBy(double dw, double dh) override { log->add("winResizeBy " + num(dw) + " " + num(dh)); }
    void winScaleBy(double f) override { log->add("winScaleBy " + num(f)); }
    void winMoveAndScale(double dx, double dy, double f) override {
        log->add("winMoveAndScale " + num(dx) + " " + num(dy) + " " + num(f));
    }
    void endWindowGrab() override { log->add("endWindowGrab"); }
    bool scrubCancelPending() override { return cancelPending; }
    void quickTimeFlick(bool forward, Completion) override {
        log->add(std::string("quickTimeFlick ") + (forward ? "1" : "0"));
    }
    void scrubStep(CVMediaScrubPhase phase, Completion, double dx, double precision) override {
        log->add("scrubStep " + std::to_string(static_cast<int>(phase)) + " " + num(dx) + " " +
                 num(precision));
    }
    void endScrub() override { log->add("endScrub"); }
    std::shared_ptr<HookLog> log;
    std::atomic<bool> cancelPending = false;
};

struct RecordingProbe final : SurfaceProbe {
    explicit RecordingProbe(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void probe(Point p) override { log->add("probe " + num(p.x) + " " + num(p.y)); }
    std::shared_ptr<HookLog> log;
};

struct FixedProfiles final : BehaviorProfiles {
    bool prefersRelativeMouse(const std::string&, const std::string&) override { return relative; }
    std::atomic<bool> relative = false;
};

struct RecordingPresenter final : PresenterStepper {
    explicit RecordingPresenter(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void stepSlide(int delta) override { log->add("stepSlide " + std::to_string(delta)); }
    std::shared_ptr<HookLog> log;
};

struct RecordingMotion final : MotionObserver {
    explicit RecordingMotion(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void noteMotion(double dx, double dy) override { log->add("noteMotion " + num(dx) + " " + num(dy)); }
    std::shared_ptr<HookLog> log;
};

// An engine over recording fakes and a manual clock; the pointer starts at (500, 300) on one
// 1920×1080 main display. Every hook call goes to `hooks`; `adjust` may change the dependencies last.
struct EngineRig {
    explicit EngineRig(bool preLogin = false,
                       std::vector<DisplayInfo> screens = {makeDisplay(1, {0, 0, 1920, 1080}, true)},
                       const std::function<void(InjectionEngine::Dependencies&)>& adjust = {})
        : displays(std::make_shared<FakeDisplays>(std::move(screens))) {
        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.displays = displays;
        deps.session = session;
        deps.workspace = workspace;
        deps.clock = clock;
        deps.mainThread = mainThread;
        deps.hooks.scroll = std::make_shared<RecordingScroll>(hooks);
        deps.hooks.keys = std::make_shared<RecordingKeys>(hooks);
        deps.hooks.windowMedia = windowMedia;
        deps.hooks.surfaceProbe = std::make_shared<RecordingProbe>(hooks);
        deps.hooks.profiles = profiles;
        deps.hooks.presenter = std::make_shared<RecordingPresenter>(hooks);
        deps.hooks.motion = std::make_shared<RecordingMotion>(hooks);
        if (adjust) adjust(deps);
        engine = std::make_shared<InjectionEngine>(preLogin, std::move(deps));
    }

    // Lets the lanes finish, then moves the clock on.
    void settle(double advanceSeconds = 0) {
        engine->waitUntilIdle();
        clock->advance(advanceSeconds);
    }

    std::vector<std::string> lines() {
        engine->waitUntilIdle();
        return poster->lines();
    }
    std::vector<std::string> hookLines() {
        engine->waitUntilIdle();
        return hooks->lines();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>(clock, Point{500, 300});
    std::shared_ptr<FakeDisplays> displays;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<MainThreadLoop> mainThread = std::make_shared<MainThreadLoop>();
    std::shared_ptr<HookLog> hooks = std::make_shared<HookLog>();
    std::shared_ptr<RecordingWindowMedia> windowMedia = std::make_shared<RecordingWindowMedia>(hooks);
    std::shared_ptr<FixedProfiles> profiles = std::make_shared<FixedProfiles>();
    std::shared_ptr<InjectionEngine> engine;
};

}  // namespace tavlin
