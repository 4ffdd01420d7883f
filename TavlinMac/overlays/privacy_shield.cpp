#include "TavlinMac/overlays/privacy_shield.h"

#include <utility>

namespace tavlin {

std::shared_ptr<PrivacyShield> PrivacyShield::create(Dependencies dependencies) {
    std::shared_ptr<PrivacyShield> shield(new PrivacyShield(std::move(dependencies)));
    shield->start();
    return shield;
}

PrivacyShield::PrivacyShield(Dependencies dependencies) : d_(std::move(dependencies)) {}

PrivacyShield::~PrivacyShield() {
    if (d_.displays && screenObserver_) d_.displays->removeChangeObserver(screenObserver_);
    if (keyMonitorInstalled_ && d_.keys) d_.keys->stop();
    if (audioRampTask_ && audioRampTask_->timer) audioRampTask_->timer->cancel();
}

void PrivacyShield::start() {
    std::weak_ptr<PrivacyShield> weak = weak_from_this();
    auto post = [weak, actor = std::weak_ptr<MainActor>(d_.mainActor)](void (PrivacyShield::*fn)()) {
        auto mainActor = actor.lock();
        if (!mainActor) return;
        mainActor->post([weak, fn] {
            if (auto self = weak.lock()) ((*self).*fn)();
        });
    };
    d_.surface->setOnPress([weak] {
        if (auto self = weak.lock()) self->countPress();
    });
    if (d_.displays) {
        screenObserver_ = d_.displays->addChangeObserver([post] { post(&PrivacyShield::screensChanged); });
    }
}

bool PrivacyShield::canCover() const { return d_.surface->canCover(); }

void PrivacyShield::cancelRamp() {
    if (!audioRampTask_) return;
    audioRampTask_->cancelled = true;
    if (audioRampTask_->timer) audioRampTask_->timer->cancel();
    audioRampTask_.reset();
}

void PrivacyShield::requestState(bool active, bool muteAudio) {
    requests_.put(
        *d_.mainActor,
        [&](Requests::Box& box) {
            const bool target = box.waiting ? box.waiting->active : box.extra;
            if (active == target) return;  // a repeat of the state asked for last
            if (active == box.extra) {
                box.waiting.reset();  // back to the state the shield is in: nothing to do
            } else {
                box.waiting = Request{active, muteAudio};
            }
        },
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drainRequest();
        });
}

void PrivacyShield::drainRequest() {
    const std::optional<Request> request = requests_.take([](const Request& taken, bool& up) {
        up = taken.active;
        return true;
    });
    if (!request) return;
    if (request->active) {
        show(request->muteAudio);
    } else {
        hide();
    }
}

void PrivacyShield::setActive(bool active) {
    isActive_ = active;
    requests_.withBox([active](Requests::Box& box) { box.extra = active; });
}

void PrivacyShield::show(bool muteAudio) {
    cancelRamp();
    if (isActive_) return;
    setActive(true);
    didMuteAudio_ = false;
    if (muteAudio) {
        const SystemVolumeState state = d_.audio->volumeState();
        savedVolumeScalar_ = state.volume >= 0 ? std::optional<double>(state.scalarVolume) : std::nullopt;
        savedWasMuted_ = state.isMuted;
        if (!state.isMuted) {
            mute();
            didMuteAudio_ = true;
        }
    }
    installKeyMonitor();
    d_.surface->build(true);
}

void PrivacyShield::hide() {
    if (!isActive_) return;
    setActive(false);
    removeKeyMonitor();
    d_.surface->fadeOutAndClose();
    if (!didMuteAudio_) return;
    const std::optional<double> saved = savedVolumeScalar_;
    didMuteAudio_ = false;
    savedVolumeScalar_.reset();
    if (savedWasMuted_) return;
    cancelRamp();
    auto ramp = std::make_shared<Ramp>();
    audioRampTask_ = ramp;
    std::weak_ptr<PrivacyShield> weak = weak_from_this();
    d_.mainActor->post([weak, ramp, saved] {
        auto self = weak.lock();
        if (!self || ramp->cancelled) return;
        if (!saved || *saved <= rampFloor) {
            self->unmute();
            if (self->audioRampTask_ == ramp) self->audioRampTask_.reset();
            return;
        }
        self->setRampVolume(rampStartShare * *saved);
        self->unmute();
        self->rampStep(ramp, *saved, 1);
    });
}

void PrivacyShield::rampStep(const std::shared_ptr<Ramp>& ramp, double saved, int step) {
    if (ramp->cancelled) return;
    if (step > rampSteps) {
        if (audioRampTask_ == ramp) audioRampTask_.reset();
        return;
    }
    std::weak_ptr<PrivacyShield> weak = weak_from_this();
    ramp->timer = d_.mainActor->postAfter(rampStepSeconds, [weak, ramp, saved, step] {
        auto self = weak.lock();
        if (!self || ramp->cancelled) return;
        const double start = rampStartShare * saved;
        const double rest = 1.0 - static_cast<double>(step) / rampSteps;
        // The last step writes the saved value itself, not a sum that rounds near it.
        const double level = step == rampSteps ? saved : start + (saved - start) * (1.0 - rest * rest);
        self->setRampVolume(level);
        self->rampStep(ramp, saved, step + 1);
    });
}

void PrivacyShield::setRampVolume(double level) { d_.audio->setVolume(level, std::nullopt, true); }

void PrivacyShield::mute() {
    const auto device = d_.audio->defaultOutputDevice();
    const SystemVolumeState state = d_.audio->volumeState();
    if (device && (d_.audio->setMute(*device, true) || state.isMuted)) return;
    // Counted as muted either way: the key press is all that is left to try.
    d_.audio->postMediaKey(SystemAudioPowerService::mediaKeyMute, 1);
}

void PrivacyShield::unmute() {
    const auto device = d_.audio->defaultOutputDevice();
    const SystemVolumeState state = d_.audio->volumeState();
    if (!device || (!d_.audio->setMute(*device, false) && state.isMuted)) {
        d_.audio->postMediaKey(SystemAudioPowerService::mediaKeyMute, 1);
    }
}

void PrivacyShield::installKeyMonitor() {
    removeKeyMonitor();
    lastEscapeTapTime_ = 0;
    if (!d_.keys) return;
    std::weak_ptr<PrivacyShield> weak = weak_from_this();
    std::weak_ptr<MainActor> actor = d_.mainActor;
    keyMonitorInstalled_ = d_.keys->start([weak, actor] {
        if (auto mainActor = actor.lock()) {
            mainActor->post([weak] {
                if (auto self = weak.lock()) self->countPress();
            });
        }
    });
}

void PrivacyShield::removeKeyMonitor() {
    if (!keyMonitorInstalled_) return;
    d_.keys->stop();
    keyMonitorInstalled_ = false;
}

void PrivacyShield::countPress() {
    if (!isActive_) return;
    const double now = d_.clock->monotonic();
    if (lastEscapeTapTime_ > 0 && now - lastEscapeTapTime_ <= doublePressWindow) {
        lastEscapeTapTime_ = 0;
        hide();
        return;
    }
    lastEscapeTapTime_ = now;
    d_.surface->acknowledgePress();
}

void PrivacyShield::screensChanged() {
    if (isActive_) d_.surface->build(false);
}

}  // namespace tavlin
