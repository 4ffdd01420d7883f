#pragma once

#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "TavlinMac/overlays/qt/annotation_drawing.h"
#include "platform/screen_capture.h"

namespace tavlin {

// Where the selection frame's parts go on a canvas, in Qt's coordinates (top left, y downward).
struct FrameLayout {
    bool hasRect = false;
    std::array<QRectF, 4> dims;  // top, bottom, left, right of the rectangle
    QRectF outerBorder;          // one point outside the rectangle
    QRectF innerBorder;          // the rectangle
    QPainterPath corners;        // eight separate arms
    double armLength = 0;
    std::optional<QRectF> badge;  // the size badge's pill
    QRectF badgeText;             // the label inside the pill
};

// The badge's text for a size in device pixels: "1512 × 982".
QString badgeLabel(const PixelSize& size);
// The badge font: the system font, 12 points, semibold (its digits are of one width).
QFont badgeFont();
// Places dims, borders, corner arms and the badge (sized from the label's measured `labelSize`) for
// the rectangle on a canvas of `bounds`. A rectangle 1 point wide or high or less counts as none.
FrameLayout frameLayout(const std::optional<QRectF>& rect, const std::optional<PixelSize>& pixelSize,
                        const QRectF& bounds, const QSizeF& labelSize);

// The frame's drawing: dims outside the rectangle, a dark outer and a light inner border, corner arms
// and the badge, with the annotations on top. One paint per update; nothing animates.
class OverlayLayerView final : public QWidget {
  public:
    explicit OverlayLayerView(QWidget* parent = nullptr);

    // Shows the rectangle (canvas points) with its pixel size and the annotations; nothing of either
    // clears the canvas. The badge label is measured only when its text changes.
    void update(const std::optional<QRectF>& localRect, const std::optional<PixelSize>& pixelSize,
                const std::vector<LiveOverlayAnnotation>& annotations, double scale);
    // Hides the dims, borders, corners and badge; the annotations stay.
    void hideSelectionLayers();
    // Hides everything.
    void clearAll();

    const FrameLayout& layout() const { return layout_; }
    // The region the frame draws on apart from its dims: where a window without translucency is shaped.
    QRegion drawnRegion() const;
    // How many times the badge label was measured; a test sees from it that the cache holds.
    int measurements() const { return measurements_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paintFrame(QPainter& painter, bool withDims) const;

    FrameLayout layout_;
    std::vector<AnnotationShape> shapes_;
    QString lastLabel_;
    QSizeF lastTextSize_;
    QFont badgeFont_;
    int measurements_ = 0;
};

// The frame's window: frameless, outside the window manager's care, above everything, click-through
// and never focused. Translucent with a compositing manager; without one it is shaped to what it draws.
class OverlayWindow final : public QWidget {
  public:
    explicit OverlayWindow(bool translucent);

    OverlayLayerView* canvas() const { return canvas_; }
    // Reshapes an opaque window to what the canvas draws; a translucent one needs nothing.
    void reshape();
    bool translucent() const { return translucent_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    OverlayLayerView* canvas_;
    bool translucent_;
};

}  // namespace tavlin
