#pragma once

#include <QGraphicsEffect>
#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <map>
#include <memory>

#include "TavlinMac/ui/components/clock_animation.h"

namespace tavlin {

class Clock;

// Where a view stands while it is not shown, besides being transparent: it enters from there and
// leaves towards it. The default is a plain fade.
struct ViewMotion {
    // Points down (negative: up), plus a part of the view's own height.
    double offsetY = 0;
    double offsetHeights = 0;
    double scale = 1;
    // Scaling keeps the top edge in place instead of the centre.
    bool anchorTop = false;
};

// Draws a view part of the way between hidden (progress 0: its motion's place, transparent) and
// shown (1: in place, opaque).
class TransitionEffect final : public QGraphicsEffect {
  public:
    explicit TransitionEffect(ViewMotion motion, QObject* parent = nullptr);
    void setProgress(double progress);
    double progress() const { return progress_; }

  protected:
    void draw(QPainter* painter) override;

  private:
    ViewMotion motion_;
    double progress_ = 1;
};

// A stack of views that shows one at a time. A switch fades the shown view out while the next fades
// in, each with its own motion, over a span of the main actor's clock. It is immediate under reduced
// motion, while the stack is not on screen, and for a span of 0. Main thread.
class TransitionStack : public QStackedWidget {
  public:
    TransitionStack(std::shared_ptr<MainActor> actor, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    // How `view` (one of the stack's) enters and leaves; a plain fade when never set.
    void setMotion(QWidget* view, ViewMotion motion);
    // Shows `view` (one of the stack's) in place of the current one, which stays current until the
    // switch ends. A switch still running is finished first. `done` runs once the old view is no
    // longer drawn.
    void switchTo(QWidget* view, double seconds, std::function<void()> done = {});
    void finishSwitch();
    // The view a switch goes to while it runs, else the current one.
    QWidget* shownView() const;
    bool switching() const { return animation_.running(); }
    // How opaque `view` is drawn now: 0 … 1.
    double opacityOf(const QWidget* view) const;

  private:
    ViewMotion motionOf(const QWidget* view) const;

    ClockAnimation animation_;
    std::map<const QWidget*, ViewMotion> motions_;
    QPointer<QWidget> leaving_;
    QPointer<QWidget> entering_;
    QPointer<TransitionEffect> leavingEffect_;
    QPointer<TransitionEffect> enteringEffect_;
};

// Shows and hides one view with its motion over a span of the main actor's clock; immediate under
// reduced motion, while the view's parent is not on screen, and for a span of 0. The view starts
// hidden; the reveal lives as its child. Main thread.
class ViewReveal final : public QObject {
  public:
    ViewReveal(QWidget* view, ViewMotion motion, std::shared_ptr<MainActor> actor, std::shared_ptr<Clock> clock);
    // Asking for what is already asked changes nothing, a running change included.
    void setShown(bool shown, double seconds);
    bool shown() const { return shown_; }
    bool transitioning() const { return animation_.running(); }
    // How far shown the view is drawn now: 0 … 1.
    double progress() const;

  private:
    void settle();

    QWidget* view_;
    ViewMotion motion_;
    ClockAnimation animation_;
    QPointer<TransitionEffect> effect_;
    bool shown_;
};

}  // namespace tavlin
