#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "TavlinMac/shell/published.h"
#include "base/main_actor.h"
#include "platform/animation_setting.h"

class QVariantAnimation;
class QWidget;

namespace tavlin {

// Whether decorative animations should stand still. Injectable; without a provider, motion is on.
// The program installs the desktop's setting; tests install their own answer.
class MotionPreference {
  public:
    static bool reduceMotion();
    // Installing a provider counts as a change.
    static void setProvider(std::function<bool()> provider);
    // Follows the desktop's animation setting, read at each question: animations switched off there
    // reduce motion; a desktop that says nothing leaves motion on. The setting's change notices come
    // to the main thread through `actor`.
    static void followDesktop(std::shared_ptr<platform::AnimationSetting> setting, std::shared_ptr<MainActor> actor);

    // Assigned whenever the preference may have changed, for views whose animations run on their own
    // (main thread).
    static const Published<uint64_t>& changes();
    static void notifyChanged();
};

// A flag whose change the owner shows eased over `durationMs` (ease-out): progress runs from 0 (off)
// to 1 (on). Under reduced motion, or while the owner is not shown, it jumps to the new value.
class EasedFlag : public QObject {
  public:
    static constexpr int defaultDurationMs = 120;
    explicit EasedFlag(QWidget* owner, int durationMs = defaultDurationMs);
    void set(bool on);
    bool value() const { return on_; }
    // Where the shown change is now: 0 off, 1 on.
    double progress() const { return progress_; }
    bool settled() const { return progress_ == (on_ ? 1.0 : 0.0); }

  private:
    QWidget* owner_;
    QVariantAnimation* animation_;
    bool on_ = false;
    double progress_ = 0;
};

}  // namespace tavlin
