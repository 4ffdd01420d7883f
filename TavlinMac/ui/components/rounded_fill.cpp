#include "TavlinMac/ui/components/rounded_fill.h"

#include <QPainter>

#include "TavlinMac/ui/design/tl_paint.h"

namespace tavlin {

void RoundedFill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(QRectF(rect()), radius_), color_);
}

}  // namespace tavlin
