#include "TavlinMac/ui/tl_surfaces.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include "TavlinMac/ui/tl_design_system.h"
#include "TavlinMac/ui/tl_paint.h"

namespace tavlin {

namespace {

constexpr double surfaceOpacity = 0.85;
constexpr double sidebarShade = 0.06;

void fillWith(QWidget& widget, const QColor& base, const QColor& over) {
    QPainter p(&widget);
    p.fillRect(widget.rect(), base);
    p.fillRect(widget.rect(), over);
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
