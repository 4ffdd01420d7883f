#pragma once

// What the design tests share: the appearance and the motion preference set for one scope, and a
// widget drawn on white.

#include <QImage>
#include <QWidget>

#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/design/tl_design_system.h"

namespace tavlin {

struct AppearanceOverride {
    explicit AppearanceOverride(Appearance a) {
        TLColor::setAppearanceProvider([a] { return a; });
    }
    ~AppearanceOverride() { TLColor::setAppearanceProvider({}); }
    AppearanceOverride(const AppearanceOverride&) = delete;
    AppearanceOverride& operator=(const AppearanceOverride&) = delete;
};

struct ReduceMotion {
    explicit ReduceMotion(bool on) {
        MotionPreference::setProvider([on] { return on; });
    }
    ~ReduceMotion() { MotionPreference::setProvider({}); }
    ReduceMotion(const ReduceMotion&) = delete;
    ReduceMotion& operator=(const ReduceMotion&) = delete;
};

// The widget drawn on white, without its own background.
inline QImage onWhite(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace tavlin
