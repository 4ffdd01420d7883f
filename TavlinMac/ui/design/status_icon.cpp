#include "TavlinMac/ui/design/status_icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

// The symbols live in this library's resources, which a static link does not register by itself.
static void registerStatusSymbols() {
    Q_INIT_RESOURCE(status_symbols);
}

namespace tavlin {

namespace {

constexpr int iconWidth = 20;
constexpr int iconHeight = 18;
constexpr qreal scale = 2;  // drawn at twice the size, so it stays sharp where the tray scales up

// The drawing's rectangles are given with the origin at the bottom left.
QRectF fromBottomLeft(qreal x, qreal y, qreal w, qreal h) {
    return QRectF(x, iconHeight - y - h, w, h);
}

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath oval(const QRectF& r) {
    QPainterPath path;
    path.addEllipse(r);
    return path;
}

void punch(QPainter& p, const QPainterPath& path) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(path, Qt::black);
    p.restore();
}

}  // namespace

QColor tintColor(StatusTint tint) {
    switch (tint) {
        case StatusTint::blue:
            return QColor(0, 122, 255);
        case StatusTint::teal:
            return QColor(48, 176, 199);
        case StatusTint::green:
            return QColor(52, 199, 89);
        case StatusTint::orange:
            break;
    }
    return QColor(255, 149, 0);
}

QPixmap tintedSymbol(const std::string& symbol, const QColor& tint, int side, qreal pixelRatio) {
    static const bool registered = (registerStatusSymbols(), true);
    (void)registered;
    // Pages and their painted parts ask for the same few symbols on every build and paint; a drawing
    // is kept in the pixmap cache under all it depends on (the SVG takes the tint's colour name only).
    const QString name = QString::fromStdString(symbol);
    const QString tintName = tint.name();
    const QString key = QStringLiteral("tl-symbol:%1:%2:%3:%4").arg(name, tintName).arg(side).arg(pixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QFile file(QStringLiteral(":/status/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The symbols are drawn in black with white details; the black becomes the tint.
    QByteArray svg = file.readAll();
    svg.replace("#000", tintName.toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    pixmap = QPixmap(QSize(side, side) * pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(pixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon statusSymbolIcon(const std::string& symbol, StatusTint tint) {
    const QPixmap pixmap = tintedSymbol(symbol, tintColor(tint), iconHeight, scale);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon makeStatusIcon(bool connected, bool warning) {
    QPixmap pixmap(QSize(iconWidth, iconHeight) * scale);
    pixmap.fill(Qt::transparent);
    const QColor label = QGuiApplication::palette().color(QPalette::WindowText);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QPainterPath body = rounded(fromBottomLeft(2, 3, 16, 12), 3);
    if (connected && !warning) {
        p.fillPath(body, label);
        punch(p, oval(fromBottomLeft(8.25, 8.75, 3.5, 3.5)));
        punch(p, rounded(fromBottomLeft(6.75, 5.2, 6.5, 1.3), 0.65));
    } else {
        p.strokePath(body, QPen(label, 1.45));
        p.fillPath(rounded(fromBottomLeft(7.0, 5.3, 6.0, 1.2), 0.6), label);
    }
    if (warning) {
        punch(p, oval(fromBottomLeft(13.0, 10.5, 6.5, 6.5)));
        p.fillPath(oval(fromBottomLeft(14.0, 11.5, 4.5, 4.5)), label);
    }
    p.end();
    pixmap.setDevicePixelRatio(scale);
    return QIcon(pixmap);
}

QIcon statusIcon(const StatusAppearance& appearance) {
    QIcon icon = appearance.symbol ? statusSymbolIcon(*appearance.symbol, appearance.tint)
                                   : makeStatusIcon(appearance.connected, appearance.warning);
    if (icon.isNull() || appearance.alpha >= 1.0) return icon;
    // A tray draws what it is given: the dimming is painted into the icon.
    const QPixmap source = icon.pixmap(QSize(iconWidth, iconHeight), scale);
    QPixmap dimmed(source.size());
    dimmed.setDevicePixelRatio(source.devicePixelRatio());
    dimmed.fill(Qt::transparent);
    QPainter p(&dimmed);
    p.setOpacity(appearance.alpha);
    p.drawPixmap(0, 0, source);
    p.end();
    return QIcon(dimmed);
}

}  // namespace tavlin
