#include "TavlinMac/ui/tl_components.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TavlinMac/ui/status_icon.h"
#include "TavlinMac/ui/tl_design_system.h"

namespace tavlin {

namespace {

std::function<bool()>& motionProvider() {
    static std::function<bool()> provider;
    return provider;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QLabel* textLabel(const std::string& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

constexpr int shadowRadius = 12;
constexpr int shadowOffset = 4;
constexpr double shadowOpacity = 0.06;
constexpr double breathingFaded = 0.48;
constexpr int breathingMs = 1600;

}  // namespace

bool MotionPreference::reduceMotion() {
    return motionProvider() ? motionProvider()() : false;
}

void MotionPreference::setProvider(std::function<bool()> provider) {
    motionProvider() = std::move(provider);
}

TLCard::TLCard(int cornerRadius, int padding, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    // Room for the shadow around the surface.
    layout->setContentsMargins(padding + shadowRadius, padding + shadowRadius, padding + shadowRadius,
                               padding + shadowRadius + shadowOffset);
    layout->setSpacing(0);
}

bool TLCard::castsShadow() const {
    return TLColor::appearance() != Appearance::dark;
}

void TLCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = QRectF(rect()).adjusted(shadowRadius, shadowRadius, -shadowRadius,
                                                   -shadowRadius - shadowOffset);
    if (castsShadow()) {
        // A blur approximated by rings fading outwards, black at 6 % in all.
        for (int i = shadowRadius; i > 0; i -= 2) {
            const double weight = double(shadowRadius - i + 2) / (shadowRadius * shadowRadius / 2.0);
            p.fillPath(roundedRect(surface.translated(0, shadowOffset).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0),
                                   cornerRadius_ + i / 2.0),
                       QColor(0, 0, 0, std::max(1, int(255 * shadowOpacity * weight))));
        }
    }
    p.fillPath(roundedRect(surface, cornerRadius_), TLColor::cardFill());
}

TLRow::TLRow(int minHeight, int horizontalPadding, int verticalPadding, bool enableHover, QWidget* parent)
    : QWidget(parent), enableHover_(enableHover) {
    setMinimumHeight(minHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(12);
    setAttribute(Qt::WA_Hover);
}

void TLRow::enterEvent(QEnterEvent*) {
    if (!enableHover_) return;
    hovered_ = true;
    update();
}

void TLRow::leaveEvent(QEvent*) {
    if (!enableHover_) return;
    hovered_ = false;
    update();
}

void TLRow::paintEvent(QPaintEvent*) {
    if (!showsHoverFill()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(rect(), 10), TLColor::hairline());
}

TLNotice::TLNotice(QColor color, const std::string& icon, const std::string& title, const std::string& message,
                   QWidget* parent)
    : QWidget(parent), color_(color) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* iconLabel = new QLabel(this);
    iconLabel->setFixedWidth(20);
    iconLabel->setPixmap(tintedSymbol(icon, color, 14, devicePixelRatioF()));
    row->addWidget(iconLabel);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = textLabel(title, TLFont::captionEmphasis(), TLColor::textPrimary(), this);
    title_->setVisible(!title.empty());
    message_ = textLabel(message, TLFont::caption(), TLColor::textSecondary(), this);
    message_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(message_);
    row->addLayout(texts, 1);
    row->addSpacing(8);
}

void TLNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(rect(), 12), withOpacity(color_, 0.1));
}

TLPrivacyBeacon::TLPrivacyBeacon(QColor color, const std::string& icon, const std::string& text,
                                 const std::optional<std::string>& relativeTime, bool isActive, QWidget* parent)
    : QWidget(parent), color_(color), icon_(icon), active_(isActive) {
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12 + 12 + 6, 0, 12, 0);  // the icon is painted in the leading 12 px
    row->setSpacing(6);
    row->addWidget(textLabel(text, TLFont::captionEmphasis(), color, this));
    const bool hasTime = relativeTime && !relativeTime->empty();
    time_ = textLabel(hasTime ? "· " + *relativeTime : std::string(), TLFont::small(), withOpacity(color, 0.8), this);
    time_->setVisible(hasTime);
    row->addWidget(time_);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(breathingMs);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        phase_ = v.toDouble();
        update();
    });
    // Reverses at each end, for as long as it runs.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (!breathing_) return;
        animation_->setDirection(animation_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                         : QAbstractAnimation::Forward);
        animation_->start();
    });
}

void TLPrivacyBeacon::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    updateBreathing();
}

void TLPrivacyBeacon::updateBreathing() {
    breathing_ = false;
    animation_->stop();
    phase_ = 0;
    if (active_ && !MotionPreference::reduceMotion() && isVisible()) {
        breathing_ = true;
        animation_->setDirection(QAbstractAnimation::Forward);
        animation_->start();
    }
    update();
}

double TLPrivacyBeacon::iconOpacity() const {
    if (!active_ || MotionPreference::reduceMotion() || !breathing_) return 1.0;
    return 1.0 - (1.0 - breathingFaded) * phase_;
}

void TLPrivacyBeacon::showEvent(QShowEvent*) {
    updateBreathing();
}

void TLPrivacyBeacon::hideEvent(QHideEvent*) {
    breathing_ = false;
    animation_->stop();
    phase_ = 0;
}

void TLPrivacyBeacon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(rect(), height() / 2.0), withOpacity(color_, 0.14));
    const QPixmap symbol = tintedSymbol(icon_, color_, 12, devicePixelRatioF());
    p.setOpacity(iconOpacity());
    if (!symbol.isNull()) p.drawPixmap(12, (height() - 12) / 2, symbol);
}

TLIconTile::TLIconTile(const std::string& symbol, QColor tint, std::optional<QColor> backgroundTint, int size,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), background_(backgroundTint.value_or(withOpacity(tint, 0.14))) {
    setFixedSize(size, size);
}

void TLIconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(rect(), 8), background_);
    const QPixmap symbol = tintedSymbol(symbol_, tint_, symbolSize, devicePixelRatioF());
    if (!symbol.isNull()) p.drawPixmap((width() - symbolSize) / 2, (height() - symbolSize) / 2, symbol);
}

TLSecondaryButton::TLSecondaryButton(const QString& text, bool compact, std::optional<QColor> tint, QWidget* parent)
    : QAbstractButton(parent), compact_(compact), tint_(tint) {
    setText(text);
    setFont(compact ? TLFont::captionEmphasis() : TLFont::bodyEmphasis());
    setAttribute(Qt::WA_Hover);
}

QColor TLSecondaryButton::fillColor() const {
    if (tint_) return withOpacity(*tint_, hovered_ ? 0.2 : 0.14);
    return hovered_ ? TLColor::strongHairline() : TLColor::hairline();
}

QColor TLSecondaryButton::labelColor() const {
    return tint_ ? *tint_ : TLColor::textPrimary();
}

QSize TLSecondaryButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return compact_ ? text + QSize(24, 12) : text + QSize(28, 18);
}

void TLSecondaryButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void TLSecondaryButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void TLSecondaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(currentScale(), currentScale());
    p.translate(-centre);
    p.fillPath(roundedRect(rect(), 10), fillColor());
    p.setPen(labelColor());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace tavlin
