#pragma once

#include <QImage>
#include <QPainterPath>
#include <QWidget>
#include <memory>

#include "base/main_actor.h"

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

// A picture of the system's accessibility list: a title bar with the settings path, this program's
// row between two placeholder rows, and in that row a switch that turns itself on again and again
// so the user sees what to switch on. Granted, the row and its switch show success and nothing
// moves; under reduced motion the switch stands on. The demo loop runs on the main actor's timers
// while the card is on screen and starts over when the grant or the motion setting changes.
class AccessibilitySystemPreviewCard final : public QWidget {
  public:
    static constexpr int cardWidth = 420;
    static constexpr int cardHeight = 168;
    // Room around the card for its shadow.
    static constexpr int shadowMargin = 24;
    // The demo loop's waits: off, on (after the switch springs on), and the pause after it eased off.
    static constexpr double offWait = 0.6;
    static constexpr double onWait = 1.45;
    static constexpr double pauseWait = 0.25;
    // The fixed blue of the demo switches.
    static QColor demoBlue() { return QColor::fromRgbF(0.04f, 0.52f, 1.0f); }

    AccessibilitySystemPreviewCard(MainActor& actor, const QString& appName, const QString& breadcrumb,
                                   bool isGranted, bool reduceMotion, bool isDark, QWidget* parent = nullptr);
    ~AccessibilitySystemPreviewCard() override;

    void setGranted(bool granted);
    void setReduceMotion(bool reduceMotion);
    void setDark(bool dark);

    bool demoToggleOn() const { return demoToggleOn_; }
    bool rippleActive() const { return rippleActive_; }
    // The ripple is drawn at all (neither granted nor reduced motion).
    bool showsRipple() const { return !isGranted_ && !reduceMotion_; }
    // A demo timer is pending.
    bool loopRunning() const { return timer_ != nullptr; }
    // The demo switch's colour: success when granted, else the demo blue.
    QColor demoSwitchColor() const;
    // The values that differ between the appearances.
    double headerOpacity() const { return isDark_ ? 0.03 : 0.025; }
    double rowTintOpacity() const { return isDark_ ? 0.08 : 0.07; }
    double shadowOpacity() const { return isDark_ ? 0.25 : 0.08; }
    // The shadow falls 8 below the card and spreads about its radius: less room above than below.
    QRect cardRect() const { return {shadowMargin, shadowMargin / 3, cardWidth, cardHeight}; }

    QSize sizeHint() const override { return {cardWidth + 2 * shadowMargin, cardHeight + shadowMargin / 3 + shadowMargin + 8}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    enum class Phase { off, on, easingOff };
    void restartLoop();
    void stopLoop();
    void enter(Phase phase);
    void setDemo(bool toggleOn, bool ripple, bool animated);

    MainActor& actor_;
    QString appName_;
    QString breadcrumb_;
    bool isGranted_;
    bool reduceMotion_;
    bool isDark_;
    bool demoToggleOn_ = false;
    bool rippleActive_ = false;
    bool onScreen_ = false;
    std::shared_ptr<MainActor::Timer> timer_;
    // Drawn positions: the knob (0 off … 1 on) and the ripple's growth (0 … 1).
    double knob_ = 0;
    double ripple_ = 0;
    QVariantAnimation* knobAnimation_;
    QVariantAnimation* rippleAnimation_;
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
