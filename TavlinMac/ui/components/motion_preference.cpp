#include "TavlinMac/ui/components/motion_preference.h"

#include <QVariantAnimation>
#include <QWidget>

namespace tavlin {

namespace {

std::function<bool()>& motionProvider() {
    static std::function<bool()> provider;
    return provider;
}

Published<uint64_t>& motionChanges() {
    static Published<uint64_t> changes(0);
    return changes;
}

}  // namespace

bool MotionPreference::reduceMotion() {
    return motionProvider() ? motionProvider()() : false;
}

void MotionPreference::setProvider(std::function<bool()> provider) {
    motionProvider() = std::move(provider);
    notifyChanged();
}

void MotionPreference::followDesktop(std::shared_ptr<platform::AnimationSetting> setting,
                                     std::shared_ptr<MainActor> actor) {
    setting->watch([weak = std::weak_ptr<MainActor>(actor)] {
        if (auto actor = weak.lock()) actor->post([] { notifyChanged(); });
    });
    setProvider([setting = std::move(setting)] {
        const std::optional<bool> enabled = setting->animationsEnabled();
        return enabled.has_value() && !*enabled;
    });
}

const Published<uint64_t>& MotionPreference::changes() {
    return motionChanges();
}

void MotionPreference::notifyChanged() {
    motionChanges().set(motionChanges()() + 1);
}

EasedFlag::EasedFlag(QWidget* owner, int durationMs)
    : QObject(owner), owner_(owner), animation_(new QVariantAnimation(this)) {
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        owner_->update();
    });
}

void EasedFlag::set(bool on) {
    if (on == on_) return;
    on_ = on;
    animation_->stop();
    const double target = on ? 1.0 : 0.0;
    if (MotionPreference::reduceMotion() || !owner_->isVisible()) {
        progress_ = target;
        owner_->update();
        return;
    }
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->start();
}

}  // namespace tavlin
