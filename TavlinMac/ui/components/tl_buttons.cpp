#include "TavlinMac/ui/components/tl_buttons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"

namespace tavlin {

TLStyledButton::TLStyledButton(const QString& text, bool compact, bool fullWidth, QMargins padding, QWidget* parent)
    : QAbstractButton(parent), padding_(padding), hover_(new EasedFlag(this)), press_(new EasedFlag(this)) {
    setText(text);
    setFont(compact ? TLFont::captionEmphasis() : TLFont::bodyEmphasis());
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, [this] { press_->set(true); });
    connect(this, &QAbstractButton::released, this, [this] { press_->set(false); });
}

QColor TLStyledButton::paintedFill() const {
    return mixColors(look(false).fill, look(true).fill, hover_->progress());
}

QColor TLStyledButton::paintedLabel() const {
    return mixColors(look(false).label, look(true).label, hover_->progress());
}

double TLStyledButton::paintedScale() const {
    return 1.0 - (1.0 - pressedScale) * press_->progress();
}

void TLStyledButton::setSymbol(const std::string& name, int side, int spacing) {
    symbol_ = name;
    symbolSide_ = name.empty() ? 0 : side;
    symbolSpacing_ = name.empty() ? 0 : spacing;
    updateGeometry();
    update();
}

QSize TLStyledButton::sizeHint() const {
    QSize label = fontMetrics().size(Qt::TextSingleLine, text());
    if (symbolSide_ > 0) label = {label.width() + symbolSide_ + symbolSpacing_, std::max(label.height(), symbolSide_)};
    return label.grownBy(padding_);
}

QRect TLStyledButton::symbolRect() const {
    if (symbolSide_ <= 0) return {};
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int contentWidth = symbolSide_ + symbolSpacing_ + textWidth;
    const int left = (width() - contentWidth) / 2;
    return {left, (height() - symbolSide_) / 2, symbolSide_, symbolSide_};
}

void TLStyledButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    hover_->set(true);
    update();
}

void TLStyledButton::leaveEvent(QEvent*) {
    hovered_ = false;
    hover_->set(false);
    update();
}

void TLStyledButton::paintEvent(QPaintEvent*) {
    // A press set from code (setDown) sends no signal; the repaint it asks for catches it.
    press_->set(isDown());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double scale = paintedScale();
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    p.fillPath(roundedRectPath(rect(), 10), paintedFill());
    const QColor label = paintedLabel();
    p.setPen(label);
    const QRect symbol = symbolRect();
    if (symbol.isEmpty()) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // The symbol takes the colour's name only; its alpha is the painter's.
    p.setOpacity(label.alphaF());
    p.drawPixmap(symbol, tintedSymbol(symbol_, label, symbolSide_, devicePixelRatioF()));
    p.setOpacity(1);
    p.drawText(QRect(symbol.right() + 1 + symbolSpacing_, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

TLPrimaryButton::TLPrimaryButton(const QString& text, bool compact, bool fullWidth, QWidget* parent)
    : TLStyledButton(text, compact, fullWidth, compact ? QMargins(12, 6, 12, 6) : QMargins(16, 9, 16, 9), parent) {}

TLStyledButton::Look TLPrimaryButton::look(bool hovered) const {
    return {withOpacity(TLColor::accent(), hovered ? 0.9 : 1.0), TLColor::onAccent()};
}

TLSecondaryButton::TLSecondaryButton(const QString& text, bool compact, bool fullWidth, std::optional<QColor> tint,
                                     QWidget* parent)
    : TLStyledButton(text, compact, fullWidth, compact ? QMargins(12, 6, 12, 6) : QMargins(14, 9, 14, 9), parent),
      tint_(tint) {}

TLStyledButton::Look TLSecondaryButton::look(bool hovered) const {
    if (tint_) return {withOpacity(*tint_, hovered ? 0.2 : 0.14), *tint_};
    return {hovered ? TLColor::strongHairline() : TLColor::hairline(), TLColor::textPrimary()};
}

TLTextButton::TLTextButton(const QString& text, bool compact, QWidget* parent)
    : TLStyledButton(text, compact, false, compact ? QMargins(10, 5, 10, 5) : QMargins(12, 8, 12, 8), parent) {}

TLStyledButton::Look TLTextButton::look(bool hovered) const {
    QColor clear = TLColor::hairline();
    clear.setAlpha(0);
    return {hovered ? TLColor::hairline() : clear, hovered ? TLColor::textPrimary() : TLColor::textSecondary()};
}

TLSwitch::TLSwitch(QWidget* parent) : QAbstractButton(parent), knob_(new EasedFlag(this)) {
    setCheckable(true);
    setFixedSize(trackWidth, trackHeight);
}

double TLSwitch::knobPosition() const {
    return knob_->progress();
}

QColor TLSwitch::trackColor() const {
    return mixColors(TLColor::strongHairline(), TLColor::accent(), knob_->progress());
}

void TLSwitch::nextCheckState() {
    const bool wanted = !isChecked();
    if (!controlled_) setChecked(wanted);
    emit toggleRequested(wanted);
}

void TLSwitch::checkStateSet() {
    knob_->set(isChecked());
}

void TLSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(disabledOpacity);
    const QRectF track(0.5, 0.5, trackWidth - 1, trackHeight - 1);
    p.fillPath(roundedRectPath(track, track.height() / 2), trackColor());
    p.setPen(QPen(TLColor::strongHairline(), 1));
    p.drawPath(roundedRectPath(track, track.height() / 2));
    const double knobSide = trackHeight - 4;
    const double left = 2 + (trackWidth - 4 - knobSide) * knob_->progress();
    const QRectF knob(left, 2, knobSide, knobSide);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

}  // namespace tavlin
