#include "TavlinMac/injection/injection_engine_core.h"

#include <unistd.h>

#include <cmath>

#include "TavlinMac/injection/app_profile_behaviors.h"
#include "TavlinMac/injection/keyboard_actions.h"
#include "TavlinMac/injection/keyboard_controller.h"
#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "TavlinMac/injection/magnify_gesture.h"
#include "TavlinMac/injection/scroll_router.h"
#include "TavlinMac/injection/shortcut_spec.h"
#include "TavlinMac/injection/unavailable_platform.h"
#include "TavlinMac/injection/uptime.h"
#include "base/logger.h"
#include "base/serial_queue.h"
#include "platform/posix/treeless_accessibility.h"

namespace tavlin {

namespace {

template <class T, class Fallback>
std::shared_ptr<T> orDefault(std::shared_ptr<T> given) {
    if (given) return given;
    return std::make_shared<Fallback>();
}

EngineHooks withDefaults(EngineHooks hooks) {
    hooks.windowRail = orDefault<WindowRailActions, WindowRailActions>(std::move(hooks.windowRail));
    hooks.windowMedia = orDefault<WindowMediaHandler, WindowMediaHandler>(std::move(hooks.windowMedia));
    hooks.profiles = orDefault<BehaviorProfiles, AppProfileBehaviors>(std::move(hooks.profiles));
    hooks.presenter = orDefault<PresenterStepper, PresenterStepper>(std::move(hooks.presenter));
    hooks.motion = orDefault<MotionObserver, MotionObserver>(std::move(hooks.motion));
    return hooks;
}

}  // namespace

InjectionEngineCore::InjectionEngineCore(bool preLoginMode, Dependencies deps, EngineProbeFactories probes)
    : isPreLoginMode_(preLoginMode),
      poster_(orDefault<EventPoster, UnavailableEventPoster>(std::move(deps.poster))),
      displays_(orDefault<Displays, UnavailableDisplays>(std::move(deps.displays))),
      session_(orDefault<Session, UnavailableSession>(std::move(deps.session))),
      workspace_(orDefault<Workspace, UnavailableWorkspace>(std::move(deps.workspace))),
      accessibility_(orDefault<Accessibility, TreelessAccessibility>(std::move(deps.accessibility))),
      clock_(deps.clock ? std::move(deps.clock) : Clock::system()),
      mainThread_(std::move(deps.mainThread)),
      layoutResolver_(KeyboardLayoutResolver::make(std::move(deps.keyboardLayout), clock_, mainThread_)),
      universalAccess_(std::move(deps.universalAccess)),
      hooks_(withDefaults(std::move(deps.hooks))),
      geometry_(displays_, clock_),
      gainProviderLock_(GainFunction(&InjectionEngineCore::defaultGainCurve)),
      liveTexts_(
          poster_, deps.typingLog ? std::move(deps.typingLog)
                                  : [](const std::string& line) { logFor("injection").notice(line); }),
      winResizeQueue_(std::make_unique<SerialQueue>("com.oxenfold.tavlin.winresize")),
      surfaceProbeQueue_(std::make_unique<SerialQueue>("com.corvane.pro.surfaceprobe")),
      axQueue_(std::make_unique<SerialQueue>("com.corvane.pro.lane.ax")),
      keyQueue_(std::make_unique<SerialQueue>("com.corvane.pro.lane.key", clock_)),
      mouseQueue_(std::make_unique<SerialQueue>("com.corvane.pro.lane.mouse", clock_)) {
    if (!poster_->available()) logFor("injection").error("input cannot be posted: no event poster available");
    if (!hooks_.surfaceProbe) {
        hooks_.surfaceProbe =
            probes.surfaceProbe ? probes.surfaceProbe(*this) : std::make_shared<SurfaceProbe>();
    }
    if (!hooks_.menus) hooks_.menus = probes.menus ? probes.menus(*this) : std::make_shared<MenuDiscovery>();
    if (!hooks_.scroll) {
        // The scroll phase watchdog runs on the mouse lane, timed by the engine's clock.
        auto router = std::make_shared<ScrollRouter>(
            *this, poster_, clock_, [this](std::chrono::nanoseconds delay, SerialQueue::Task task) {
                return mouseQueue_->asyncAfter(delay, std::move(task));
            });
        hooks_.scroll = std::make_shared<MagnifyGesture>(*this, std::move(router));
    }
    if (!hooks_.keys) hooks_.keys = std::make_shared<KeyboardController>(*this, layoutResolver_);
    if (!hooks_.keyActions) hooks_.keyActions = std::make_shared<KeyboardActions>(*this);
    hooks_.surfaceProbe->attach([this](Point point) { scheduleCursorSurfaceProbe(point); });
    probes_ = probes.probes ? probes.probes(*this, std::move(deps.isSystemIBeamCursor))
                            : std::make_shared<EngineProbes>();
    if (isPreLoginMode_) return;
    // Lock changes are followed from the start; the first answer comes from the system.
    screenLockedLock_.withLock([&](bool& locked) { locked = session_->isScreenLocked(); });
    lockObserverTokens_ = {session_->addLockObserver([this](bool locked) { onLockChanged(locked); })};
}

InjectionEngineCore::~InjectionEngineCore() {
    // A long text would otherwise hold the quit up until its last character.
    liveTexts_.stopAll();
    for (SessionObserverID token : lockObserverTokens_) session_->removeLockObserver(token);
    waitUntilIdle();
    hooks_.surfaceProbe->attach({});
}

uint64_t InjectionEngineCore::now() const {
    return uptimeNs(*clock_);
}

void InjectionEngineCore::waitUntilIdle() {
    // Work on one lane queues more on another (the key lane asks the accessibility lane, which answers
    // on the key lane), so one drain each is not enough: the lanes are drained again until a round in
    // which none of them was given anything new.
    const SerialQueue* lanes[] = {mouseQueue_.get(), keyQueue_.get(), axQueue_.get(),
                                  surfaceProbeQueue_.get(), winResizeQueue_.get()};
    const auto posted = [&lanes] {
        uint64_t total = 0;
        for (const SerialQueue* lane : lanes) total += lane->postedCount();
        return total;
    };
    for (uint64_t before = posted();;) {
        // The mouse lane queues onto the key lane and the probe queue, so it is drained first and last.
        mouseQueue_->drain();
        keyQueue_->drain();
        axQueue_->drain();
        surfaceProbeQueue_->drain();
        winResizeQueue_->drain();
        mouseQueue_->drain();
        const uint64_t after = posted();
        if (after == before) return;
        before = after;
    }
}

// ---- Session ----

SessionSecurityState InjectionEngineCore::sessionSecurityState() {
    if (isPreLoginMode_) return {true, true, true};
    const bool cachedLocked = screenLockedLock_.snapshot();
    // A missed unlock notice cannot hide a lock: a false cache is checked with the system, uncached.
    const bool locked = cachedLocked || session_->isScreenLocked();
    return {false, locked, session_->isSecureInputEnabled()};
}

void InjectionEngineCore::onLockChanged(bool locked) {
    screenLockedLock_.withLock([&](bool& flag) { flag = locked; });
    SessionSecurityCallback callback = onSessionSecurityChangedLock_.snapshot();
    if (!callback) return;
    // A lock reports secure input as on without asking; an unlock reports the live state.
    callback(SessionSecurityState{false, locked, locked ? true : session_->isSecureInputEnabled()});
}

void InjectionEngineCore::setOnSessionSecurityChanged(SessionSecurityCallback callback) {
    onSessionSecurityChangedLock_.withLock(
        [&](SessionSecurityCallback& slot) { slot = std::move(callback); });
}

void InjectionEngineCore::setOnWindowRailSwitched(WindowRailCallback callback) {
    onWindowRailSwitchedLock_.withLock([&](WindowRailCallback& slot) { slot = std::move(callback); });
}

InjectionEngineCore::WindowRailCallback InjectionEngineCore::onWindowRailSwitched() const {
    return onWindowRailSwitchedLock_.snapshot();
}

bool InjectionEngineCore::isAccessibilityTrusted() const {
    return poster_->available();
}

void InjectionEngineCore::markOwnWindowActive() {
    const uint64_t stamp = now();
    ownWindowActiveStamp_.withLock([&](uint64_t& value) { value = stamp; });
}

uint64_t InjectionEngineCore::ownWindowActiveStamp() const {
    return ownWindowActiveStamp_.snapshot();
}

int32_t InjectionEngineCore::ownPID() {
    static const int32_t pid = static_cast<int32_t>(::getpid());
    return pid;
}

double InjectionEngineCore::defaultGainCurve(double speed, bool /*dragging*/) {
    const double s = std::isfinite(speed) && speed >= 0 ? speed : 0.0;
    return 0.65 + 7.05 * (1 - std::exp(-s / 14)) + 0.8 * (1 - std::exp(-s / 0.85));
}

void InjectionEngineCore::setGainProvider(GainFunction gain) {
    if (!gain) gain = &InjectionEngineCore::defaultGainCurve;
    gainProviderLock_.withLock([&](GainFunction& slot) { slot = std::move(gain); });
}

ScreenGeometry InjectionEngineCore::screenBounds() {
    return geometry_.screenBounds();
}

// ---- Shared probe records ----

std::optional<LastDragSelection> InjectionEngineCore::lastDragSelection() const {
    return lastDragSelectionLock_.snapshot();
}

EditableCache InjectionEngineCore::editableCache() const {
    return editableCacheLock_.snapshot();
}

void InjectionEngineCore::storeEditableCache(EditableCache cache) {
    editableCacheLock_.withLock([&](EditableCache& slot) { slot = std::move(cache); });
}

MediaSceneStatus InjectionEngineCore::mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) {
    return hooks_.windowMedia->mediaSceneStatus(app, bypassCache);
}

void InjectionEngineCore::isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) {
    hooks_.windowMedia->isSiriOrNotificationPanelVisible(std::move(completion));
}

}  // namespace tavlin
