#include "TavlinMac/ui/page_widgets.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QVBoxLayout>

#include "TavlinMac/ui/localization_store.h"
#include "TavlinMac/ui/status_icon.h"

namespace tavlin {

QString textOf(std::string_view key) {
    return QString::fromStdString(LocalizationStore::shared().localized(key));
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool oneLine) {
    QLabel* label = oneLine ? new ElidedLabel(text, parent) : new QLabel(text, parent);
    label->setFont(font);
    if (!oneLine) label->setWordWrap(true);
    setLabelColor(label, color);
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

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setText(full_);
}

void ElidedLabel::setFullText(const QString& text) {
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
