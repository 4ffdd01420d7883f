#include "TavlinMac/ui/components/page_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <QVBoxLayout>

#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

QString textOf(std::string_view key) {
    return QString::fromStdString(LocalizationStore::shared().localized(key));
}

void setLabelColor(QLabel* label, const QColor& color) {
    // A palette change repaints and relays out the label, so an unchanged colour is not set again.
    if (label->palette().color(QPalette::WindowText) == color) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void setLabelStyle(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    setLabelColor(label, color);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool oneLine) {
    QLabel* label = oneLine ? new ElidedLabel(text, parent) : new QLabel(text, parent);
    if (!oneLine) label->setWordWrap(true);
    setLabelStyle(label, font, color);
    return label;
}

void setSymbol(QLabel* label, const std::string& symbol, const QColor& tint, int side) {
    label->setPixmap(tintedSymbol(symbol, tint, side, label->devicePixelRatioF()));
}

QLabel* symbolLabel(const std::string& symbol, const QColor& tint, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(side, side);
    setSymbol(label, symbol, tint, side);
    return label;
}

QVBoxLayout* pageColumn(QWidget* content, int spacing) {
    auto* outer = row(content, 0);
    outer->setContentsMargins(28, 32, 28, 28);
    auto* holder = new QWidget(content);
    holder->setMaximumWidth(640);
    outer->addStretch(1);
    outer->addWidget(holder, 100);
    outer->addStretch(1);
    return column(holder, spacing);
}

void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

QVBoxLayout* column(QWidget* parent, int spacing) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(QWidget* parent, int spacing) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(int spacing) {
    return column(nullptr, spacing);
}

QHBoxLayout* row(int spacing) {
    return row(nullptr, spacing);
}

std::string latencyText(int milliseconds) {
    return std::to_string(milliseconds) + " ms";
}

SymbolPlate::SymbolPlate(std::string symbol, QColor fill, QColor tint, int side, int symbolSide,
                         std::optional<int> radius, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), fill_(fill), tint_(tint), symbolSide_(symbolSide), radius_(radius) {
    setFixedSize(side, side);
}

void SymbolPlate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(rect(), radius_ ? *radius_ : width() / 2.0), fill_);
    const QPixmap pixmap = tintedSymbol(symbol_, tint_, symbolSide_, devicePixelRatioF());
    if (!pixmap.isNull()) p.drawPixmap((width() - symbolSide_) / 2, (height() - symbolSide_) / 2, pixmap);
}

Surface::Surface(QColor fill, std::optional<int> radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void Surface::setFill(QColor fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void Surface::setOnPress(std::function<void()> onPress) {
    onPress_ = std::move(onPress);
    setCursor(onPress_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void Surface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(rect(), radius_ ? *radius_ : height() / 2.0), fill_);
}

void Surface::mouseReleaseEvent(QMouseEvent* event) {
    if (onPress_ && rect().contains(event->position().toPoint())) onPress_();
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setText(full_);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 1)));
}

}  // namespace tavlin
