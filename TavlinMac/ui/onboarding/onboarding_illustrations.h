#pragma once

#include <QImage>
#include <QPainterPath>
#include <QWidget>

class QVariantAnimation;

namespace tavlin {

// Four corner brackets around a rectangle: each leg `arm` long from its corner, the corner rounded
// by `radius` at most half an arm. Four open sub-paths, never closed; legs are not shortened on a
// small rectangle, so opposite brackets may overlap.
struct CornerBracketsShape {
    double arm = 24;
    double radius = 8;

    QPainterPath path(const QRectF& rect) const;
};

// Glowing corner brackets that breathe slowly around the pairing QR code: scale 1 ↔ 1.03 and
// opacity 0.55 ↔ 1 over 1.6 s each way; still at scale 1 and opacity 0.85 under reduced motion. The
// glow is a blurred copy of the brackets made once per size.
class QRViewfinderFrame final : public QWidget {
  public:
    static constexpr double pulsePeriod = 1.6;
    // Room around the brackets for the glow and the pulse's growth: a frame of side S needs a widget
    // of S + 2 × margin.
    static constexpr int margin = 10;
    static CornerBracketsShape shape() { return {24, 8}; }

    // `frame`: the side of the square the brackets outline.
    QRViewfinderFrame(int frame, bool reduceMotion, QWidget* parent = nullptr);
    QRectF bracketRect() const { return QRectF(rect()).adjusted(margin, margin, -margin, -margin); }

    bool isPulsing() const;
    double currentScale() const;
    double currentOpacity() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    const QImage& glow();

    bool reduceMotion_;
    double pulse_ = 0;  // 0: at rest (scale 1, opacity 0.55), 1: full
    QVariantAnimation* animation_;
    QImage glow_;
};

}  // namespace tavlin
