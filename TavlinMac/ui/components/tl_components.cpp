#include "TavlinMac/ui/components/tl_components.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"

namespace tavlin {

namespace {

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
    // Each ring of the shadow covers the whole card, so the drawing is kept in the pixmap cache: the
    // pages are built again on every switch with cards of the same few sizes.
    const bool shadow = castsShadow();
    const QColor fill = TLColor::cardFill();
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("tl-card:%1x%2@%3:%4:%5:%6")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(cornerRadius_)
                            .arg(shadow)
                            .arg(fill.rgba(), 0, 16);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = QPixmap(size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF surface = QRectF(rect()).adjusted(shadowRadius, shadowRadius, -shadowRadius,
                                                       -shadowRadius - shadowOffset);
        if (shadow) {
            // A blur approximated by rings fading outwards, black at 6 % in all.
            for (int i = shadowRadius; i > 0; i -= 2) {
                const double weight = double(shadowRadius - i + 2) / (shadowRadius * shadowRadius / 2.0);
                p.fillPath(roundedRectPath(surface.translated(0, shadowOffset).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0),
                                       cornerRadius_ + i / 2.0),
                           QColor(0, 0, 0, std::max(1, int(255 * shadowOpacity * weight))));
            }
        }
        p.fillPath(roundedRectPath(surface, cornerRadius_), fill);
        p.end();
        QPixmapCache::insert(key, drawn);
    }
    QPainter(this).drawPixmap(0, 0, drawn);
}

TLRow::TLRow(int minHeight, int horizontalPadding, int verticalPadding, bool enableHover, QWidget* parent)
    : QWidget(parent), enableHover_(enableHover), hover_(new EasedFlag(this)) {
    setMinimumHeight(minHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(12);
    setAttribute(Qt::WA_Hover);
}

void TLRow::enterEvent(QEnterEvent*) {
    if (!enableHover_) return;
    hovered_ = true;
    hover_->set(true);
    update();
}

void TLRow::leaveEvent(QEvent*) {
    if (!enableHover_) return;
    hovered_ = false;
    hover_->set(false);
    update();
}

double TLRow::hoverProgress() const {
    return enableHover_ ? hover_->progress() : 0.0;
}

void TLRow::paintEvent(QPaintEvent*) {
    if (hoverProgress() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(rect(), 10), withOpacity(TLColor::hairline(), hoverProgress()));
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
    texts_ = new QVBoxLayout();
    texts_->setSpacing(2);
    title_ = textLabel(title, TLFont::captionEmphasis(), TLColor::textPrimary(), this);
    title_->setVisible(!title.empty());
    message_ = textLabel(message, TLFont::caption(), TLColor::textSecondary(), this);
    message_->setWordWrap(true);
    texts_->addWidget(title_);
    texts_->addWidget(message_);
    row->addLayout(texts_, 1);
    row->addSpacing(8);
}

void TLNotice::addBelowMessage(QWidget* widget) {
    texts_->addSpacing(6);
    texts_->addWidget(widget, 0, Qt::AlignLeft);
}

void TLNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(rect(), 12), withOpacity(color_, 0.1));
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
    // Told on subscribing too, which finds the beacon not yet shown and leaves it still.
    motionChanges_ = Subscription(MotionPreference::changes().follow([this] { updateBreathing(); }));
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
    p.fillPath(roundedRectPath(rect(), height() / 2.0), withOpacity(color_, 0.14));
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
    p.fillPath(roundedRectPath(rect(), 8), background_);
    const QPixmap symbol = tintedSymbol(symbol_, tint_, symbolSize, devicePixelRatioF());
    if (!symbol.isNull()) p.drawPixmap((width() - symbolSize) / 2, (height() - symbolSize) / 2, symbol);
}

TLSectionHeader::TLSectionHeader(const QString& title, QWidget* parent) : QLabel(title, parent) {
    setFont(TLFont::small());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, TLColor::textTertiary());
    setPalette(palette);
    setContentsMargins(4, 0, 4, 0);
}

TLStatusLight::TLStatusLight(QColor color, double haloScale, QWidget* parent)
    : QWidget(parent), color_(color), haloScale_(haloScale) {
    setHaloScale(haloScale);
}

void TLStatusLight::setColor(QColor color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void TLStatusLight::setHaloScale(double haloScale) {
    // A negative or absurd scale would make no sense of the square; keep it drawable.
    haloScale_ = std::clamp(haloScale, 0.0, 16.0);
    const int side = std::max(dotDiameter, int(std::ceil(22 * haloScale_)));
    setFixedSize(side, side);
    update();
}

QSize TLStatusLight::sizeHint() const {
    return size();
}

void TLStatusLight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double haloRadius = 11 * haloScale_;
    if (haloRadius > 2) {
        QRadialGradient halo(centre, haloRadius);
        halo.setColorAt(2 / haloRadius, withOpacity(color_, 0.35));
        halo.setColorAt(1, withOpacity(color_, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre, haloRadius, haloRadius);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(centre, dotDiameter / 2.0, dotDiameter / 2.0);
}

namespace {

constexpr int pillDot = 6;
constexpr int pillIcon = 10;
constexpr int pillSpacing = 5;
constexpr int pillPadX = 8;
constexpr int pillPadY = 3;

}  // namespace

TLPillBadge::TLPillBadge(const QString& text, const std::optional<std::string>& icon, std::optional<QColor> dotColor,
                         QColor foreground, QColor background, QWidget* parent)
    : QWidget(parent), text_(text), icon_(icon), dot_(dotColor), foreground_(foreground), background_(background) {
    setFont(TLFont::small());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TLPillBadge::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TLPillBadge::setColors(QColor foreground, QColor background, std::optional<QColor> dotColor) {
    if (foreground == foreground_ && background == background_ && dotColor == dot_) return;
    const bool relayout = dotColor.has_value() != dot_.has_value();
    foreground_ = foreground;
    background_ = background;
    dot_ = dotColor;
    if (relayout) updateGeometry();
    update();
}

void TLPillBadge::setIcon(const std::optional<std::string>& icon) {
    icon_ = icon;
    updateGeometry();
    update();
}

QSize TLPillBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text_);
    int height = metrics.height();
    if (dot_) width += pillDot + pillSpacing;
    if (icon_) {
        width += pillIcon + pillSpacing;
        height = std::max(height, pillIcon);
    }
    return {width + 2 * pillPadX, height + 2 * pillPadY};
}

void TLPillBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(rect(), height() / 2.0), background_);
    double x = pillPadX;
    const double middle = height() / 2.0;
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(*dot_);
        p.drawEllipse(QPointF(x + pillDot / 2.0, middle), pillDot / 2.0, pillDot / 2.0);
        x += pillDot + pillSpacing;
    }
    if (icon_) {
        const QPixmap symbol = tintedSymbol(*icon_, foreground_, pillIcon, devicePixelRatioF());
        if (!symbol.isNull()) p.drawPixmap(QPointF(x, middle - pillIcon / 2.0), symbol);
        x += pillIcon + pillSpacing;
    }
    p.setPen(foreground_);
    p.setFont(font());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace tavlin
