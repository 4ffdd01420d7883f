#include "platform/qt/qt_icon_renderer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace tavlin {

std::optional<std::vector<uint8_t>> QtIconRenderer::renderPNG(const std::string& icon, int px) {
    if (icon.empty() || px <= 0) return std::nullopt;
    const QString name = QString::fromStdString(icon);
    QIcon qicon;
    if (name.startsWith('/')) {
        if (!QFileInfo(name).isFile()) return std::nullopt;
        qicon = QIcon(name);
    } else {
        qicon = QIcon::fromTheme(name);
    }
    const QSize size(px, px);
    const QPixmap pixmap = qicon.isNull() ? QPixmap() : qicon.pixmap(size);
    if (pixmap.isNull()) return std::nullopt;

    // The icon may come smaller or not square: scale it to fit and centre it in the square.
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap fitted = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap((px - fitted.width()) / 2, (px - fitted.height()) / 2, fitted);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace tavlin
