#include "TavlinMac/media/mic/wireless_mic_bridge.h"

#include <climits>

#include "TavlinMac/media/mic/mic_devices.h"
#include "TavlinMac/media/mic/mic_driver_record.h"

namespace tavlin {

namespace {

constexpr const char* standbyReloadingText = "手机麦克风正在加载，请稍候 2 秒重试";
constexpr const char* standbyMissingText =
    "这台电脑尚未安装手机麦克风：请在这台电脑上打开塔林触控板的「隐私」页，安装「手机麦克风」";

}  // namespace

std::shared_ptr<WirelessMicBridge> WirelessMicBridge::make(Dependencies dependencies) {
    std::shared_ptr<WirelessMicBridge> bridge(new WirelessMicBridge(std::move(dependencies)));
    bridge->start();
    return bridge;
}

WirelessMicBridge::WirelessMicBridge(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      ring_(std::make_shared<MicFeedRing>(deps_.clock)),
      controlQueue_(std::make_shared<SerialQueue>("com.corvane.pro.wirelessmic.ctrl", deps_.clock)),
      installQueue_(std::make_shared<SerialQueue>("com.corvane.pro.wirelessmic.install", deps_.clock)) {}

WirelessMicBridge::~WirelessMicBridge() {
    // Work still queued holds the bridge weakly and finds it gone; the listeners must not call in.
    deps_.devices->removeServerListener(serverListener_);
    const auto listener = ctrl_.withLock([](ControlState& s) { return s.runningListener; });
    if (listener) deps_.devices->removeRunningListener(*listener);
}

// ---- status and callbacks ----

bool WirelessMicBridge::driverRecordPresent() const {
    return readMicDriverRecord(deps_.stateDirectory).present;
}

bool WirelessMicBridge::devicesPublished() const {
    return !deps_.driverPublished || deps_.driverPublished();
}

bool WirelessMicBridge::driverLoaded() {
    return isDriverLoaded(*deps_.devices) && devicesPublished();
}

bool WirelessMicBridge::isDemandingAudio() {
    return ctrl_.withLock([](const ControlState& s) { return s.micDemanded; });
}

WirelessMicService::StatusSnapshot WirelessMicBridge::statusSnapshot() {
    StatusSnapshot snapshot;
    AudioDevices& devices = *deps_.devices;
    const MicDriverRecord record = readMicDriverRecord(deps_.stateDirectory);
    snapshot.driverLoaded = driverLoaded();
    snapshot.driverBundlePresent = record.present;
    snapshot.driverNeedsUpdate =
        snapshot.driverLoaded && !isDriverUpToDate(devices, deps_.carriedVersion, record.version);
    ctrl_.withLock([&](const ControlState& s) {
        snapshot.isStandbyEnabled = s.standbyEnabled;
        snapshot.isDemandingAudio = s.micDemanded;
    });
    const uint64_t last = ring_->state().lastPacketUptimeNs;
    const double uptime = deps_.clock->monotonic();
    const uint64_t now = uptime > 0 ? uint64_t(uptime * 1e9) : 0;
    const auto window = uint64_t(std::chrono::nanoseconds(streamingWindow).count());
    snapshot.isStreamingAudio = last != 0 && last <= now && now - last < window;
    return snapshot;
}

void WirelessMicBridge::setOnStateChange(std::function<void(const StatusSnapshot&)> callback) {
    ctrl_.withLock([&](ControlState& s) { s.onStateChange = std::move(callback); });
}

void WirelessMicBridge::setOnMicDemandChanged(std::function<void(bool)> callback) {
    ctrl_.withLock([&](ControlState& s) { s.onMicDemandChanged = std::move(callback); });
}

void WirelessMicBridge::notifyStateChange() {
    const auto callback = ctrl_.withLock([](const ControlState& s) { return s.onStateChange; });
    if (callback) callback(statusSnapshot());
}

void WirelessMicBridge::drainQueues() {
    // The install queue's work may post to the control queue and the other way round.
    for (int round = 0; round < 3; ++round) {
        controlQueue_->drain();
        installQueue_->drain();
    }
}

bool WirelessMicBridge::hasOutputUnit() {
    return ctrl_.withLock([](const ControlState& s) { return s.audioUnit != nullptr; });
}

// ---- ingest ----

void WirelessMicBridge::ingestPCM(uint16_t streamID, uint32_t seq, uint32_t sampleRate,
                                  std::span<const uint8_t> pcm) {
    // Rates beyond the ring's range are dropped there; one that does not fit its type is dropped here.
    if (sampleRate > uint32_t(INT32_MAX)) return;
    ring_->ingestPCM(streamID, seq, int32_t(sampleRate), pcm);
}

// ---- the control queue ----

ServiceActionResult WirelessMicBridge::runOnControlQueue(const std::function<ControlOutcome()>& body) {
    // sync runs inline when the caller is on the queue already.
    const ControlOutcome outcome = controlQueue_->syncResult(body);
    if (outcome.second) notifyStateChange();
    return outcome.first;
}

ServiceActionResult WirelessMicBridge::missingDeviceResult(bool withSentence) const {
    const bool present = driverRecordPresent();
    ServiceActionResult result{false, present ? "driver_reloading" : "driver_missing", std::nullopt};
    if (withSentence) result.error = present ? standbyReloadingText : standbyMissingText;
    return result;
}

ServiceActionResult WirelessMicBridge::enableStandby() {
    return runOnControlQueue([this] { return enableStandbyBody(); });
}

ServiceActionResult WirelessMicBridge::startSiriMic() {
    return runOnControlQueue([this] { return startSiriMicBody(); });
}

void WirelessMicBridge::stop(bool restoreInput) {
    controlQueue_->sync([this, restoreInput] { fullStop(restoreInput); });
}

void WirelessMicBridge::endSiriMicIfIdle() {
    std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
    controlQueue_->async([weak] {
        if (auto self = weak.lock()) self->idleCheck();
    });
}

WirelessMicBridge::ControlOutcome WirelessMicBridge::enableStandbyBody() {
    AudioDevices& devices = *deps_.devices;
    const auto mic = findMicDevice(devices);
    if (!mic || !findFeedDevice(devices) || !devicesPublished()) return {missingDeviceResult(true), false};
    std::optional<SerialQueue::Cancellable> siriWork;
    ctrl_.withLock([&](ControlState& s) {
        s.standbyEnabled = true;
        s.siriTemporaryActive = false;
        siriWork = std::exchange(s.siriTimeoutWork, std::nullopt);
    });
    if (siriWork) siriWork->cancel();
    switchDefaultInputOnce(*mic);
    installRunningListener(*mic);
    const bool running = devices.isRunningSomewhere(*mic);
    postDemandChange(running);
    return {{true, running ? "active" : "standby", std::nullopt}, true};
}

WirelessMicBridge::ControlOutcome WirelessMicBridge::startSiriMicBody() {
    AudioDevices& devices = *deps_.devices;
    const auto mic = findMicDevice(devices);
    if (!mic || !findFeedDevice(devices) || !devicesPublished()) return {missingDeviceResult(false), false};

    if (!hasOutputUnit()) {
        // A unit that cannot be made leaves the mode without playback.
        auto unit = ensureOutputUnit(true);
        std::unique_ptr<AudioOutputUnit> extra;
        ctrl_.withLock([&](ControlState& s) {
            if (!s.audioUnit)
                s.audioUnit = std::move(unit);
            else
                extra = std::move(unit);
        });
    }

    bool standby = false;
    std::optional<SerialQueue::Cancellable> oldTimeout;
    ctrl_.withLock([&](ControlState& s) {
        standby = s.standbyEnabled;
        if (!standby) {
            s.siriTemporaryActive = true;
            oldTimeout = std::exchange(s.siriTimeoutWork, std::nullopt);
        }
    });
    if (oldTimeout) oldTimeout->cancel();
    if (!standby) switchDefaultInputOnce(*mic);
    installRunningListener(*mic);

    std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
    const bool outsideStandby = !standby;
    auto work = controlQueue_->asyncAfter(siriTimeout, [weak, outsideStandby] {
        if (auto self = weak.lock()) self->siriTimeoutFired(outsideStandby);
    });
    oldTimeout = ctrl_.withLock([&](ControlState& s) { return std::exchange(s.siriTimeoutWork, work); });
    if (oldTimeout) oldTimeout->cancel();

    if (devices.isRunningSomewhere(*mic)) postDemandChange(true);
    return {{true, "siri_mic_ready", std::nullopt}, true};
}

void WirelessMicBridge::switchDefaultInputOnce(const AudioDeviceID& mic) {
    const bool switched = ctrl_.withLock([](const ControlState& s) { return s.didSwitchDefaultInput; });
    if (switched) return;
    AudioDevices& devices = *deps_.devices;
    const auto current = devices.defaultInputDevice();
    const bool set = devices.setDefaultInputDevice(mic);
    ctrl_.withLock([&](ControlState& s) {
        if (current && *current != mic) s.previousDefaultInputID = current;
        if (set) s.didSwitchDefaultInput = true;
    });
}

bool WirelessMicBridge::micIdle() {
    const auto mic = findMicDevice(*deps_.devices);
    return !mic || !deps_.devices->isRunningSomewhere(*mic);
}

void WirelessMicBridge::siriTimeoutFired(bool startedOutsideStandby) {
    if (!micIdle()) return;  // recording ends the mode through the demand-stopped handling
    if (!startedOutsideStandby) {
        handleDemandStopped();
        return;
    }
    const bool end = ctrl_.withLock([](ControlState& s) {
        s.siriTimeoutWork.reset();
        return !s.standbyEnabled && s.siriTemporaryActive && !s.micDemanded;
    });
    if (end) fullStop(true);
}

void WirelessMicBridge::idleCheck() {
    const bool idle = micIdle();
    const bool end =
        ctrl_.withLock([](const ControlState& s) { return !s.standbyEnabled && s.siriTemporaryActive; });
    if (end && idle) fullStop(true);
}

void WirelessMicBridge::fullStop(bool restoreInput) {
    removeRunningListener();
    struct Taken {
        std::optional<SerialQueue::Cancellable> debounce;
        std::optional<SerialQueue::Cancellable> siri;
        bool demanded = false;
        std::unique_ptr<AudioOutputUnit> unit;
        std::optional<AudioDeviceID> previous;
        bool switched = false;
        std::function<void(bool)> onDemand;
    } taken;
    ctrl_.withLock([&](ControlState& s) {
        taken.debounce = std::exchange(s.stopDebounceWork, std::nullopt);
        taken.siri = std::exchange(s.siriTimeoutWork, std::nullopt);
        s.standbyEnabled = false;
        s.siriTemporaryActive = false;
        taken.demanded = std::exchange(s.micDemanded, false);
        taken.unit = std::move(s.audioUnit);
        taken.previous = std::exchange(s.previousDefaultInputID, std::nullopt);
        taken.switched = std::exchange(s.didSwitchDefaultInput, false);
        taken.onDemand = s.onMicDemandChanged;
    });
    if (taken.debounce) taken.debounce->cancel();
    if (taken.siri) taken.siri->cancel();
    taken.unit.reset();
    ring_->resetRing(true);
    if (taken.demanded && taken.onDemand) taken.onDemand(false);
    if (restoreInput && taken.previous && taken.switched && deps_.devices->isDeviceAlive(*taken.previous))
        deps_.devices->setDefaultInputDevice(*taken.previous);
    notifyStateChange();
}

// ---- demand ----

void WirelessMicBridge::installRunningListener(const AudioDeviceID& mic) {
    const bool already = ctrl_.withLock([&](const ControlState& s) {
        return s.listenedMicDeviceID == mic && s.runningListener.has_value();
    });
    if (already) return;
    removeRunningListener();
    // Deliveries come on the sound system's thread and hop to the control queue, so demand is decided
    // in order. The listener holds nothing strongly: the bridge may go while it is registered.
    std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = controlQueue_;
    const auto id = deps_.devices->addRunningListener(mic, [weak, queue, mic] {
        if (auto q = queue.lock()) {
            q->async([weak, mic] {
                if (auto self = weak.lock()) self->setMicDemanded(self->deps_.devices->isRunningSomewhere(mic));
            });
        }
    });
    if (!id) return;  // standby and the Siri mode go on without demand tracking
    ctrl_.withLock([&](ControlState& s) {
        s.listenedMicDeviceID = mic;
        s.runningListener = id;
    });
}

void WirelessMicBridge::removeRunningListener() {
    const auto id = ctrl_.withLock([](ControlState& s) {
        s.listenedMicDeviceID.reset();
        return std::exchange(s.runningListener, std::nullopt);
    });
    if (id) deps_.devices->removeRunningListener(*id);
}

void WirelessMicBridge::postDemandChange(bool demanded) {
    std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
    controlQueue_->async([weak, demanded] {
        if (auto self = weak.lock()) self->setMicDemanded(demanded);
    });
}

std::unique_ptr<AudioOutputUnit> WirelessMicBridge::ensureOutputUnit(bool needed) {
    if (!needed) return nullptr;
    const auto feed = findFeedDevice(*deps_.devices);
    if (!feed) return nullptr;
    ring_->resetRing(false);
    std::shared_ptr<MicFeedRing> ring = ring_;
    return deps_.devices->makeOutputUnit(*feed,
                                         [ring](float* samples, size_t frames) { ring->renderFeed(samples, frames); });
}

void WirelessMicBridge::setMicDemanded(bool demanded) {
    if (!demanded) {
        std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
        auto work = controlQueue_->asyncAfter(demandStopDebounce, [weak] {
            if (auto self = weak.lock()) self->demandStopCheck();
        });
        auto old = ctrl_.withLock([&](ControlState& s) { return std::exchange(s.stopDebounceWork, work); });
        if (old) old->cancel();
        return;
    }
    std::optional<SerialQueue::Cancellable> debounce, siri;
    const bool noUnit = ctrl_.withLock([&](ControlState& s) {
        debounce = std::exchange(s.stopDebounceWork, std::nullopt);
        siri = std::exchange(s.siriTimeoutWork, std::nullopt);
        return s.audioUnit == nullptr;
    });
    if (debounce) debounce->cancel();
    if (siri) siri->cancel();
    std::unique_ptr<AudioOutputUnit> made = noUnit ? ensureOutputUnit(true) : nullptr;
    std::unique_ptr<AudioOutputUnit> extra;
    bool wasDemanded = false;
    std::function<void(bool)> onDemand;
    ctrl_.withLock([&](ControlState& s) {
        // Another path may have stored a unit meanwhile: then the one made here goes.
        if (made && !s.audioUnit)
            s.audioUnit = std::move(made);
        else
            extra = std::move(made);
        wasDemanded = std::exchange(s.micDemanded, true);
        onDemand = s.onMicDemandChanged;
    });
    extra.reset();
    if (!wasDemanded) {
        if (onDemand) onDemand(true);
        notifyStateChange();
    }
}

void WirelessMicBridge::demandStopCheck() {
    if (micIdle()) handleDemandStopped();
}

void WirelessMicBridge::handleDemandStopped() {
    std::unique_ptr<AudioOutputUnit> unit;
    bool wasDemanded = false;
    bool endSiri = false;
    std::function<void(bool)> onDemand;
    ctrl_.withLock([&](ControlState& s) {
        s.stopDebounceWork.reset();  // the item running now
        unit = std::move(s.audioUnit);
        wasDemanded = std::exchange(s.micDemanded, false);
        endSiri = !s.standbyEnabled && s.siriTemporaryActive;
        onDemand = s.onMicDemandChanged;
    });
    unit.reset();
    ring_->resetRing(true);
    if (wasDemanded && onDemand) onDemand(false);
    if (endSiri)
        fullStop(true);
    else
        notifyStateChange();
}

}  // namespace tavlin
