#include "TavlinMac/overlays/qt/qt_shield_surface.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

#include "TavlinMac/overlays/qt/overlay_window.h"

namespace tavlin {

namespace {

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// A value animated back and forth without end, as a breathing light.
QAbstractAnimation* breathing(QObject* owner, double from, double to, int periodMs, std::function<void(double)> apply) {
    auto* group = new QSequentialAnimationGroup(owner);
    for (int leg = 0; leg < 2; ++leg) {
        auto* animation = new QVariantAnimation(group);
        animation->setStartValue(leg == 0 ? from : to);
        animation->setEndValue(leg == 0 ? to : from);
        animation->setDuration(periodMs);
        animation->setEasingCurve(QEasingCurve::InOutSine);
        QObject::connect(animation, &QVariantAnimation::valueChanged,
                         [apply](const QVariant& value) { apply(value.toDouble()); });
        group->addAnimation(animation);
    }
    group->setLoopCount(-1);
    return group;
}

}  // namespace

// One screen's veil.
class ShieldPanel final : public QWidget {
  public:
    ShieldPanel(QScreen* screen, bool showCenterRing, bool translucent, std::function<void()> onPress)
        : showCenterRing_(showCenterRing), translucent_(translucent), onPress_(std::move(onPress)) {
        prepareOverlayWindow(this, screen->geometry(), false, translucent);
        setWindowTitle(QStringLiteral("Tavlin shield"));
        breathing(this, 0.45, 1.0, 10'000, [this](double v) {
            auroraOpacity_ = v;
            update();
        })->start();
        if (showCenterRing_) {
            pulse_ = breathing(this, 0.32, 0.78, 4'200, [this](double v) {
                if (!acknowledging_) ringOpacity_ = v;
                update();
            });
            pulse_->start();
        }
    }

    void fadeIn(bool animated) {
        if (!animated || !translucent_) {
            setWindowOpacity(1);
            show();
            raise();
            return;
        }
        setWindowOpacity(0);
        veilScale_ = 1.06;
        show();
        raise();
        animate(0, 1, 1.06, 1.0, 450, cubic(0.22, 1.0, 0.36, 1.0), nullptr);
    }

    void fadeOutAndClose() {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QPointer<ShieldPanel> self(this);
        auto closeNow = [self] {
            if (self) self->close();
        };
        if (!translucent_) {
            closeNow();
            return;
        }
        animate(windowOpacity(), 0, 1.0, 1.08, 300, cubic(0.32, 0.0, 0.67, 1.0), closeNow);
    }

    void acknowledge() {
        if (!showCenterRing_) return;
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(1.0);
        animation->setEndValue(0.45);
        animation->setDuration(280);
        acknowledging_ = true;
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            ringOpacity_ = v.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this] { acknowledging_ = false; });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (onPress_) onPress_();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const QPointF centre = bounds.center();
        if (translucent_) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(bounds, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        // Without a compositor nothing behind could show through: the veil is solid.
        const QColor veil = QColor::fromRgbF(0.02f, 0.025f, 0.035f, translucent_ ? 0.9f : 1.0f);
        p.save();
        p.translate(centre);
        p.scale(veilScale_, veilScale_);
        p.translate(-centre);
        p.fillRect(bounds, veil);
        p.restore();

        // The aurora: an ellipse around a point a little above the centre, fading outwards.
        const QPointF auroraCentre(bounds.width() * 0.5, bounds.height() * 0.48);
        const double rx = bounds.width() * 0.55;
        const double ry = bounds.height() * 0.53;
        if (rx > 0 && ry > 0) {
            QRadialGradient gradient(QPointF(0, 0), 1.0);
            gradient.setColorAt(0, QColor::fromRgbF(0.2f, 0.45f, 0.72f, 0.11f));
            gradient.setColorAt(0.48, QColor::fromRgbF(0.08f, 0.14f, 0.24f, 0.04f));
            gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
            p.save();
            p.setOpacity(auroraOpacity_);
            p.translate(auroraCentre);
            p.scale(rx, ry);
            p.fillRect(QRectF(-auroraCentre.x() / rx, -auroraCentre.y() / ry, bounds.width() / rx,
                              bounds.height() / ry),
                       gradient);
            p.restore();
        }
        if (!showCenterRing_) return;
        p.setPen(QPen(QColor::fromRgbF(0.62f, 0.84f, 1.0f, float(0.34 * ringOpacity_)), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.72f, 0.9f, 1.0f, 0.42f));
        p.drawEllipse(centre, 3, 3);
        QFont font = p.font();
        font.setPointSizeF(12);
        p.setFont(font);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.18f));
        const QString hint = QStringLiteral("Double-press any key to dismiss");
        const QFontMetricsF metrics(font);
        const QRectF label(0, bounds.height() - 34 - metrics.height(), bounds.width(), metrics.height());
        p.drawText(label, Qt::AlignHCenter | Qt::AlignBottom, hint);
    }

  private:
    void animate(double fromOpacity, double toOpacity, double fromScale, double toScale, int ms,
                 const QEasingCurve& curve, std::function<void()> done) {
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(ms);
        animation->setEasingCurve(curve);
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this, fromOpacity, toOpacity, fromScale, toScale](const QVariant& v) {
                    const double t = v.toDouble();
                    setWindowOpacity(fromOpacity + (toOpacity - fromOpacity) * t);
                    veilScale_ = fromScale + (toScale - fromScale) * t;
                    update();
                });
        if (done) connect(animation, &QVariantAnimation::finished, this, std::move(done));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    bool showCenterRing_;
    bool translucent_;
    std::function<void()> onPress_;
    double veilScale_ = 1.0;
    double auroraOpacity_ = 0.45;
    double ringOpacity_ = 0.32;
    bool acknowledging_ = false;
    QAbstractAnimation* pulse_ = nullptr;
};

QtShieldSurface::QtShieldSurface(std::function<bool()> compositing) : compositing_(std::move(compositing)) {}

QtShieldSurface::~QtShieldSurface() {
    // While the application itself goes its windows go with it, and a close would post to an event
    // queue that is being torn down.
    if (!QCoreApplication::closingDown()) closeAll();
}

bool QtShieldSurface::canCover() const { return overlayWindowsPossible(); }

void QtShieldSurface::setOnPress(std::function<void()> onPress) { onPress_ = std::move(onPress); }

void QtShieldSurface::closeAll() {
    // A shield that comes back while the last one fades must not stack veils on veils.
    for (auto* list : {&fading_, &panels_}) {
        for (auto& panel : *list) {
            if (panel) panel->close();
        }
        list->clear();
    }
}

void QtShieldSurface::build(bool animated) {
    closeAll();
    if (!canCover()) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* mainScreen = QGuiApplication::primaryScreen();
    if (!mainScreen && !screens.isEmpty()) mainScreen = screens.first();
    const bool translucent = compositing_ && compositing_();
    for (QScreen* screen : screens) {
        auto* panel = new ShieldPanel(screen, screen == mainScreen, translucent, [this] {
            if (onPress_) onPress_();
        });
        panel->fadeIn(animated);
        panels_.emplace_back(panel);
    }
}

void QtShieldSurface::fadeOutAndClose() {
    // Panels whose fade has ended have closed and deleted themselves: their pointers read null.
    std::erase_if(fading_, [](const QPointer<ShieldPanel>& panel) { return panel.isNull(); });
    for (auto& panel : panels_) {
        if (!panel) continue;
        panel->fadeOutAndClose();
        fading_.push_back(panel);
    }
    panels_.clear();
}

size_t QtShieldSurface::fadingPanels() const {
    return size_t(std::count_if(fading_.begin(), fading_.end(),
                                [](const QPointer<ShieldPanel>& panel) { return panel && panel->isVisible(); }));
}

void QtShieldSurface::acknowledgePress() {
    for (auto& panel : panels_) {
        if (panel) panel->acknowledge();
    }
}

void QtShieldSurface::raise() {
    for (auto& panel : panels_) {
        if (panel) panel->raise();
    }
}

}  // namespace tavlin
