#include "TavlinMac/ui/window/main_window_sidebar.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"

namespace tavlin {

SidebarStatus sidebarStatus(bool trusted, bool running, bool onlineDevice) {
    if (!trusted) return {"sidebar.status.attention", SidebarLight::warning};
    if (!running) return {"sidebar.status.paused", SidebarLight::tertiary};
    if (onlineDevice) return {"sidebar.status.connected", SidebarLight::success};
    return {"sidebar.status.ready", SidebarLight::accent};
}

QColor sidebarLightColor(SidebarLight light) {
    switch (light) {
        case SidebarLight::warning:
            return TLColor::warning();
        case SidebarLight::tertiary:
            return TLColor::textTertiary();
        case SidebarLight::success:
            return TLColor::success();
        case SidebarLight::accent:
            return TLColor::accent();
    }
    return TLColor::accent();
}

namespace {

constexpr int symbolSide = 14;
constexpr int symbolFrame = 18;
constexpr int spacing = 10;
constexpr int dotSide = 7;

QFont titleFont(bool selected) {
    return selected ? TLFont::bodyEmphasis() : TLFont::body();
}

}  // namespace

SidebarTabButton::SidebarTabButton(MainTab tab, QWidget* parent)
    : QAbstractButton(parent), tab_(tab), hover_(new EasedFlag(this)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarTabButton::setState(const QString& title, bool selected, int deviceCount, bool showsAttentionDot) {
    // Every switch of tab sets every button; only the ones that change are drawn again.
    const bool retitled = title != text();
    if (!retitled && selected == selected_ && deviceCount == deviceCount_ && showsAttentionDot == dot_) return;
    setText(title);
    selected_ = selected;
    deviceCount_ = deviceCount;
    dot_ = showsAttentionDot;
    if (retitled) updateGeometry();
    update();
}

QSize SidebarTabButton::sizeHint() const {
    const QFontMetrics metrics(titleFont(true));
    return {symbolFrame + spacing + metrics.horizontalAdvance(text()) + 60, std::max(metrics.height(), symbolFrame) + 16};
}

bool SidebarTabButton::isHovered() const {
    return hover_->value();
}

void SidebarTabButton::enterEvent(QEnterEvent* event) {
    hover_->set(true);
    QAbstractButton::enterEvent(event);
}

void SidebarTabButton::leaveEvent(QEvent* event) {
    hover_->set(false);
    QAbstractButton::leaveEvent(event);
}

void SidebarTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QColor fill = Qt::transparent;
    if (selected_)
        fill = TLColor::accentSoft();
    else
        fill = withOpacity(TLColor::hairline(), TLColor::hairline().alphaF() * hover_->progress());
    if (fill.alpha() > 0) painter.fillPath(roundedRectPath(frame, 10), fill);

    const QRect content = rect().adjusted(10, 8, -10, -8);
    int x = content.left();
    const QColor symbolColor = selected_ ? TLColor::accent() : TLColor::textSecondary();
    const QPixmap symbol =
        tintedSymbol(std::string(symbolName(tab_)), symbolColor, symbolSide, devicePixelRatioF());
    if (!symbol.isNull())
        painter.drawPixmap(QPointF(x + (symbolFrame - symbolSide) / 2.0, content.center().y() - symbolSide / 2.0 + 0.5),
                           symbol);
    x += symbolFrame + spacing;

    // The right-hand marks first, so the title keeps to the room left.
    int right = content.right() + 1;
    if (dot_) {
        right -= dotSide;
        painter.setPen(Qt::NoPen);
        painter.setBrush(TLColor::warning());
        painter.drawEllipse(QRectF(right, content.center().y() - dotSide / 2.0 + 0.5, dotSide, dotSide));
        right -= spacing;
    }
    if (deviceCount_ > 0) {
        QFont countFont = TLFont::small();
        countFont.setStyleHint(QFont::TypeWriter);
        const QFontMetrics metrics(countFont);
        const QString count = QString::number(deviceCount_);
        const int width = metrics.horizontalAdvance(count) + 12;
        const int height = metrics.height() + 4;
        const QRectF capsule(right - width, content.center().y() - height / 2.0 + 0.5, width, height);
        painter.fillPath(roundedRectPath(capsule, height / 2.0),
                         selected_ ? withOpacity(TLColor::accent(), 0.18) : TLColor::hairline());
        painter.setFont(countFont);
        painter.setPen(selected_ ? TLColor::accent() : TLColor::textSecondary());
        painter.drawText(capsule, Qt::AlignCenter, count);
        right -= width + spacing;
    }
    const QFont font = titleFont(selected_);
    painter.setFont(font);
    painter.setPen(selected_ ? TLColor::accent() : TLColor::textPrimary());
    const QRect titleRect(x, content.top(), std::max(0, right - 4 - x), content.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, titleRect.width()));
}

SidebarStatusPill::SidebarStatusPill(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    statusLight_ = new TLStatusLight(TLColor::accent(), 0.78, this);
    label_ = new QLabel(this);
    label_->setFont(TLFont::captionEmphasis());
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, TLColor::textSecondary());
    label_->setPalette(palette);
    row->addWidget(statusLight_);
    row->addWidget(label_, 1);
}

void SidebarStatusPill::setStatus(const QString& text, SidebarLight light) {
    light_ = light;
    label_->setText(text);
    statusLight_->setColor(sidebarLightColor(light));
}

QString SidebarStatusPill::text() const {
    return label_->text();
}

void SidebarStatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(QRectF(rect()), 10), TLColor::cardFill());
}

}  // namespace tavlin
