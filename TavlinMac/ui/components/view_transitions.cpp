#include "TavlinMac/ui/components/view_transitions.h"

#include <QPainter>
#include <cmath>

#include "TavlinMac/ui/components/motion_preference.h"

namespace tavlin {

namespace {

const QEasingCurve transitionCurve(QEasingCurve::InOutQuad);

}  // namespace

TransitionEffect::TransitionEffect(ViewMotion motion, QObject* parent) : QGraphicsEffect(parent), motion_(motion) {}

void TransitionEffect::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    update();
}

void TransitionEffect::draw(QPainter* painter) {
    if (progress_ >= 1) {
        drawSource(painter);
        return;
    }
    if (progress_ <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    const double away = 1 - progress_;
    painter->save();
    painter->setOpacity(painter->opacity() * progress_);
    painter->translate(0, (motion_.offsetY + motion_.offsetHeights * bounds.height()) * away);
    const double scale = 1 + (motion_.scale - 1) * away;
    if (scale != 1) {
        const QPointF anchor = motion_.anchorTop ? QPointF(bounds.center().x(), bounds.top()) : bounds.center();
        painter->translate(anchor);
        painter->scale(scale, scale);
        painter->translate(-anchor);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

TransitionStack::TransitionStack(std::shared_ptr<MainActor> actor, std::shared_ptr<Clock> clock, QWidget* parent)
    : QStackedWidget(parent), animation_(std::move(actor), std::move(clock)) {}

void TransitionStack::setMotion(QWidget* view, ViewMotion motion) {
    motions_[view] = motion;
}

ViewMotion TransitionStack::motionOf(const QWidget* view) const {
    const auto found = motions_.find(view);
    return found == motions_.end() ? ViewMotion{} : found->second;
}

void TransitionStack::switchTo(QWidget* view, double seconds, std::function<void()> done) {
    finishSwitch();
    QWidget* from = currentWidget();
    if (view == from || !from || seconds <= 0 || MotionPreference::reduceMotion() || !isVisible()) {
        setCurrentWidget(view);
        if (done) done();
        return;
    }
    // The incoming view is shown above the outgoing one and becomes the current one when the switch
    // ends, so neither is hidden and shown again on the way.
    leaving_ = from;
    entering_ = view;
    auto* out = new TransitionEffect(motionOf(from));
    from->setGraphicsEffect(out);
    leavingEffect_ = out;
    auto* in = new TransitionEffect(motionOf(view));
    in->setProgress(0);
    view->setGraphicsEffect(in);
    enteringEffect_ = in;
    view->setGeometry(from->geometry());
    view->show();
    view->raise();
    animation_.start(
        seconds, transitionCurve,
        [this](double p) {
            if (leavingEffect_) leavingEffect_->setProgress(1 - p);
            if (enteringEffect_) enteringEffect_->setProgress(p);
        },
        [this, done = std::move(done)] {
            QWidget* entering = entering_;
            QWidget* leaving = leaving_;
            entering_ = nullptr;
            leaving_ = nullptr;
            if (entering) {
                entering->setGraphicsEffect(nullptr);
                if (indexOf(entering) >= 0) setCurrentWidget(entering);
            }
            if (leaving) {
                leaving->setGraphicsEffect(nullptr);
                if (leaving != currentWidget()) leaving->hide();
            }
            if (done) done();
        });
}

void TransitionStack::finishSwitch() {
    animation_.finish();
}

QWidget* TransitionStack::shownView() const {
    return entering_ ? entering_.data() : currentWidget();
}

double TransitionStack::opacityOf(const QWidget* view) const {
    if (switching()) {
        if (view == leaving_) return leavingEffect_ ? leavingEffect_->progress() : 1;
        if (view == entering_) return enteringEffect_ ? enteringEffect_->progress() : 1;
        return 0;
    }
    return view == currentWidget() ? 1 : 0;
}

ViewReveal::ViewReveal(QWidget* view, ViewMotion motion, std::shared_ptr<MainActor> actor,
                       std::shared_ptr<Clock> clock)
    : QObject(view),
      view_(view),
      motion_(motion),
      animation_(std::move(actor), std::move(clock)),
      shown_(false) {
    view->hide();
}

double ViewReveal::progress() const {
    if (effect_) return effect_->progress();
    return view_->isHidden() ? 0 : 1;
}

void ViewReveal::setShown(bool shown, double seconds) {
    if (shown == shown_) return;
    shown_ = shown;
    const QWidget* parent = view_->parentWidget();
    const bool onScreen = parent ? parent->isVisible() : view_->isVisible();
    if (seconds <= 0 || MotionPreference::reduceMotion() || !onScreen) {
        animation_.stop();
        settle();
        return;
    }
    const double from = progress();
    const double to = shown ? 1 : 0;
    if (!effect_) {
        auto* effect = new TransitionEffect(motion_);
        effect->setProgress(from);
        view_->setGraphicsEffect(effect);
        effect_ = effect;
    }
    view_->show();
    // A change turned back part-way takes only the part of the span it has to undo.
    animation_.start(
        seconds * std::abs(to - from), transitionCurve,
        [this, from, to](double p) {
            if (effect_) effect_->setProgress(from + (to - from) * p);
        },
        [this] { settle(); });
}

void ViewReveal::settle() {
    if (effect_) view_->setGraphicsEffect(nullptr);
    view_->setVisible(shown_);
}

}  // namespace tavlin
