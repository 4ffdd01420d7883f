#include "TavlinMac/overlays/qt/qt_frame_surface.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "TavlinMac/overlays/qt/frame_layer_view.h"
#include "TavlinMac/overlays/qt/overlay_window.h"

namespace tavlin {

namespace {

QRectF toQt(const Rect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height); }

class QtFrameWindow final : public FrameWindow {
  public:
    explicit QtFrameWindow(bool translucent) : window_(new OverlayWindow(translucent)) {}
    ~QtFrameWindow() override { close(); }

    bool isVisible() const override {
        return window_ && window_->isVisible() && window_->windowHandle() && window_->windowHandle()->isExposed();
    }
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        frame_ = frame;
        if (!window_) return;
        const QRect geometry = toQt(frame).toAlignedRect();
        window_->setGeometry(geometry);
        // A hidden window hears of its new size only once shown; the canvas lays out by it at once.
        window_->canvas()->setGeometry(QRect(QPoint(0, 0), geometry.size()));
    }
    void draw(const FrameDrawing& drawing) override {
        if (!window_) return;
        std::optional<QRectF> rect;
        if (drawing.localRect) rect = toQt(*drawing.localRect);
        window_->canvas()->update(rect, drawing.pixelSize, drawing.annotations, drawing.scale);
        window_->reshape();
    }
    void clearAll() override {
        if (!window_) return;
        window_->canvas()->clearAll();
        window_->reshape();
    }
    void bringToFront(bool reorder) override {
        if (!window_) return;
        if (reorder) window_->hide();
        window_->show();
        window_->raise();
    }
    void orderOut() override {
        if (window_) window_->hide();
    }
    void close() override {
        if (!window_) return;
        window_->hide();
        delete window_.data();
    }

  private:
    QPointer<OverlayWindow> window_;
    Rect frame_{0, 0, 100, 100};
};

}  // namespace

QtFrameSurface::QtFrameSurface(std::shared_ptr<Displays> displays, std::function<bool()> compositing)
    : displays_(std::move(displays)), compositing_(std::move(compositing)) {}

bool QtFrameSurface::canDraw() const { return overlayWindowsPossible(); }

std::unique_ptr<FrameWindow> QtFrameSurface::makeWindow() {
    return std::make_unique<QtFrameWindow>(compositing_ && compositing_());
}

std::optional<double> QtFrameSurface::scaleOf(uint32_t displayID) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !displays_) return std::nullopt;
    for (const DisplayInfo& display : displays_->activeDisplays()) {
        if (display.id != displayID || display.name.empty()) continue;
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->name().toStdString() == display.name) return screen->devicePixelRatio();
        }
    }
    return std::nullopt;
}

std::optional<double> QtFrameSurface::mainScale() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return std::nullopt;
}

}  // namespace tavlin
