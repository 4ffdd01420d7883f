#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include "TavlinMac/overlays/qt/overlay_window.h"

namespace tavlin {

namespace {

constexpr double laserHaloDiameter = 52;
constexpr double laserCoreDiameter = 12;

}  // namespace

// The presenter's pointer: a dimmed screen with a clear circle, or a red dot with a glow.
class SpotlightWindow final : public QWidget {
  public:
    SpotlightWindow(const QRect& geometry, bool translucent) : translucent_(translucent) {
        prepareOverlayWindow(this, geometry, true, translucent);
        setWindowTitle(QStringLiteral("Tavlin spotlight"));
    }

    void showSpotlight(const QRectF& circle) {
        laser_ = false;
        circle_ = circle;
        if (!translucent_) {
            // Without a compositor the surround is the window: the circle is cut out of it.
            setMask(QRegion(rect()).subtracted(QRegion(circle.toAlignedRect(), QRegion::Ellipse)));
        }
        update();
    }

    void showLaser(const QPointF& centre) {
        laser_ = true;
        centre_ = centre;
        if (!translucent_) {
            const QRectF halo(centre.x() - laserHaloDiameter / 2, centre.y() - laserHaloDiameter / 2,
                              laserHaloDiameter, laserHaloDiameter);
            setMask(QRegion(halo.toAlignedRect(), QRegion::Ellipse));
        }
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (translucent_) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(rect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (laser_) {
            paintLaser(p);
        } else {
            paintSpotlight(p);
        }
    }

  private:
    void paintSpotlight(QPainter& p) {
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(rect());
        dim.addEllipse(circle_);
        p.fillPath(dim, QColor::fromRgbF(0.01f, 0.012f, 0.02f, translucent_ ? 0.44f : 1.0f));
        // The ring's white glow, widest and faintest first.
        for (int spread : {18, 10, 4}) {
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(0.55 * 0.12)), spread));
            p.drawEllipse(circle_);
        }
        p.setPen(QPen(QColor::fromRgbF(1.0f, 0.96f, 0.86f, 0.35f), 2));
        p.drawEllipse(circle_);
    }

    void paintLaser(QPainter& p) {
        const double haloRadius = laserHaloDiameter / 2;
        QRadialGradient halo(centre_, haloRadius);
        halo.setColorAt(0, QColor::fromRgbF(1.0f, 0.24f, 0.2f, 0.65f));
        halo.setColorAt(0.45, QColor::fromRgbF(1.0f, 0.32f, 0.22f, 0.16f));
        halo.setColorAt(1.0, QColor(255, 82, 56, translucent_ ? 0 : 255));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre_, haloRadius, haloRadius);
        QRadialGradient glow(centre_, laserCoreDiameter);
        glow.setColorAt(0.5, QColor::fromRgbF(1.0f, 0.18f, 0.14f, 0.95f));
        glow.setColorAt(1.0, QColor::fromRgbF(1.0f, 0.18f, 0.14f, 0.0f));
        p.setBrush(glow);
        p.drawEllipse(centre_, laserCoreDiameter, laserCoreDiameter);
        p.setBrush(QColor::fromRgbF(1.0f, 0.92f, 0.9f, 0.98f));
        p.drawEllipse(centre_, laserCoreDiameter / 2, laserCoreDiameter / 2);
    }

    bool translucent_;
    bool laser_ = false;
    QRectF circle_;
    QPointF centre_;
};

QtSpotlightSurface::QtSpotlightSurface(std::function<bool()> compositing) : compositing_(std::move(compositing)) {}

QtSpotlightSurface::~QtSpotlightSurface() {
    // While the application itself goes its windows go with it (see the shield's surface).
    if (!QCoreApplication::closingDown()) close();
}

std::optional<Rect> QtSpotlightSurface::mainScreenFrame() {
    if (!overlayWindowsPossible()) return std::nullopt;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (!screen) return std::nullopt;
    const QRect g = screen->geometry();
    return Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

std::optional<Rect> QtSpotlightSurface::shownFrame() const {
    if (!window_) return std::nullopt;
    return frame_;
}

void QtSpotlightSurface::open(const Rect& frame) {
    close();
    frame_ = frame;
    const QRect geometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
    window_ = new SpotlightWindow(geometry, compositing_ && compositing_());
}

void QtSpotlightSurface::drawSpotlight(const Rect& circle) {
    if (!window_) return;
    window_->showSpotlight(QRectF(circle.x, circle.y, circle.width, circle.height));
    window_->show();
    window_->raise();
}

void QtSpotlightSurface::drawLaser(Point centre) {
    if (!window_) return;
    window_->showLaser(QPointF(centre.x, centre.y));
    window_->show();
    window_->raise();
}

void QtSpotlightSurface::close() {
    if (window_) window_->close();
    window_.clear();
}

void QtSpotlightSurface::raise() {
    if (window_) window_->raise();
}

}  // namespace tavlin
