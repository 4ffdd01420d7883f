#include "TavlinMac/ui/components/tl_surfaces.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"

namespace tavlin {

namespace {

constexpr double surfaceOpacity = 0.85;
constexpr double sidebarShade = 0.06;

// `over` laid on `base` as one colour, so the whole backdrop is filled once rather than twice.
QColor composed(const QColor& base, const QColor& over) {
    const float top = over.alphaF();
    const float below = base.alphaF() * (1 - top);
    const float alpha = top + below;
    if (alpha <= 0) return Qt::transparent;
    auto channel = [&](float o, float b) { return (o * top + b * below) / alpha; };
    return QColor::fromRgbF(channel(over.redF(), base.redF()), channel(over.greenF(), base.greenF()),
                            channel(over.blueF(), base.blueF()), alpha);
}

void fillWith(QWidget& widget, const QColor& base, const QColor& over) {
    QPainter(&widget).fillRect(widget.rect(), composed(base, over));
}

}  // namespace

VisualEffectSurface::VisualEffectSurface(VisualEffectMaterial material, VisualEffectBlending blending,
                                         QWidget* parent)
    : QWidget(parent), material_(material), blending_(blending) {}

void VisualEffectSurface::setMaterial(VisualEffectMaterial material) {
    if (material == material_) return;
    material_ = material;
    update();
}

void VisualEffectSurface::setBlendingMode(VisualEffectBlending blending) {
    if (blending == blending_) return;
    blending_ = blending;
    update();
}

QColor VisualEffectSurface::fill() const {
    QColor base = TLColor::windowBackground();
    if (material_ == VisualEffectMaterial::sidebar) base = mixColors(base, TLColor::textPrimary(), sidebarShade);
    base.setAlphaF(float(surfaceOpacity));
    return base;
}

void VisualEffectSurface::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), fill());
}

TLWindowBackdrop::TLWindowBackdrop(QWidget* parent)
    : VisualEffectSurface(VisualEffectMaterial::underWindowBackground, VisualEffectBlending::behindWindow, parent) {}

void TLWindowBackdrop::paintEvent(QPaintEvent*) {
    fillWith(*this, fill(), withOpacity(TLColor::windowBackground(), 0.84));
}

TLSidebarBackdrop::TLSidebarBackdrop(QWidget* parent)
    : VisualEffectSurface(VisualEffectMaterial::sidebar, VisualEffectBlending::behindWindow, parent) {}

void TLSidebarBackdrop::paintEvent(QPaintEvent*) {
    fillWith(*this, fill(), withOpacity(TLColor::windowBackground(), 0.54));
}

TLAppIcon::TLAppIcon(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void TLAppIcon::paintEvent(QPaintEvent*) {
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap pixmap = icon.pixmap(size(), devicePixelRatioF());
    p.drawPixmap(rect(), pixmap);
}

}  // namespace tavlin
