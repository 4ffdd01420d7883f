#include "TavlinMac/ui/components/tl_progress_indicator.h"

#include <QPainter>
#include <cmath>
#include <numbers>

#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "base/clock.h"

namespace tavlin {

TLProgressIndicator::TLProgressIndicator(std::shared_ptr<MainActor> actor, std::shared_ptr<Clock> clock, int side,
                                         QWidget* parent)
    : QWidget(parent),
      actor_(std::move(actor)),
      clock_(std::move(clock)),
      side_(side),
      color_(TLColor::textSecondary()) {
    setFixedSize(side, side);
}

TLProgressIndicator::~TLProgressIndicator() {
    if (timer_) timer_->cancel();
}

void TLProgressIndicator::setColor(const QColor& color) {
    color_ = color;
    update();
}

int TLProgressIndicator::leadingSpoke() const {
    const double turns = clock_->monotonic() / period;
    return int(std::floor((turns - std::floor(turns)) * spokes)) % spokes;
}

void TLProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double outer = side_ / 2.0 - 1;
    const double inner = outer * 0.45;
    const double width = std::max(1.5, side_ / 9.0);
    const int lead = leadingSpoke();
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke full, the ones behind it fading.
        const int behind = (lead - i + spokes) % spokes;
        QPen pen(withOpacity(color_, 1.0 - 0.8 * behind / (spokes - 1)), width, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const double angle = 2 * std::numbers::pi * i / spokes;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        p.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

void TLProgressIndicator::showEvent(QShowEvent*) {
    if (!timer_) scheduleFrame();
}

void TLProgressIndicator::hideEvent(QHideEvent*) {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void TLProgressIndicator::scheduleFrame() {
    timer_ = actor_->postAfter(period / spokes, [this] {
        update();
        scheduleFrame();
    });
}

}  // namespace tavlin
