#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/state/published_pipeline.h"

class QVariantAnimation;
class QVBoxLayout;

namespace tavlin {

// A card surface: its content on a rounded rectangle of the card fill, with a soft shadow below in
// the light appearance only.
class TLCard : public QWidget {
  public:
    TLCard(int cornerRadius, int padding, QWidget* parent = nullptr);
    bool castsShadow() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int cornerRadius_;
};

// A row that may light up under the pointer.
class TLRow : public QWidget {
  public:
    TLRow(int minHeight, int horizontalPadding, int verticalPadding, bool enableHover, QWidget* parent = nullptr);
    bool isHovered() const { return hovered_; }
    bool showsHoverFill() const { return enableHover_ && hovered_; }
    // How far the hover fill has eased in: 0 none, 1 full.
    double hoverProgress() const;

  protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    bool enableHover_;
    bool hovered_ = false;
    EasedFlag* hover_;
};

// A coloured notice: an icon, an optional title and a message that wraps.
class TLNotice : public QWidget {
  public:
    TLNotice(QColor color, const std::string& icon, const std::string& title, const std::string& message,
             QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    // Puts `widget` under the message, leading-aligned: for a narrow notice whose message needs the
    // whole width.
    void addBelowMessage(QWidget* widget);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_;
    QLabel* title_;
    QLabel* message_;
    QVBoxLayout* texts_;
};

// A capsule naming live privacy activity; its icon breathes while active unless motion is reduced.
class TLPrivacyBeacon : public QWidget {
  public:
    TLPrivacyBeacon(QColor color, const std::string& icon, const std::string& text,
                    const std::optional<std::string>& relativeTime, bool isActive, QWidget* parent = nullptr);
    void setActive(bool active);
    // Runs again by itself when the reduce-motion preference changes.
    void updateBreathing();
    double iconOpacity() const;
    bool isBreathing() const { return breathing_; }
    QLabel* timeLabel() const { return time_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    QColor color_;
    std::string icon_;
    bool active_;
    bool breathing_ = false;
    double phase_ = 0;  // 0: full opacity, 1: faded
    QLabel* time_;
    QVariantAnimation* animation_;
    Subscription motionChanges_;
};

// A symbol on a rounded tile; the symbol stays 14 px whatever the tile's size.
class TLIconTile : public QWidget {
  public:
    static constexpr int symbolSize = 14;
    TLIconTile(const std::string& symbol, QColor tint, std::optional<QColor> backgroundTint, int size,
               QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string symbol_;
    QColor tint_;
    QColor background_;
};

// A section's title above its rows: plain text, small and tertiary, inset 4 px at the sides.
class TLSectionHeader : public QLabel {
  public:
    explicit TLSectionHeader(const QString& title, QWidget* parent = nullptr);
};

// A status dot of 8 px in a soft halo of 22 px times `haloScale`; only the halo follows the scale.
class TLStatusLight : public QWidget {
  public:
    static constexpr int dotDiameter = 8;
    TLStatusLight(QColor color, double haloScale, QWidget* parent = nullptr);
    void setColor(QColor color);
    void setHaloScale(double haloScale);
    double haloScale() const { return haloScale_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_;
    double haloScale_;
};

// Short text on a capsule, optionally led by a dot and a symbol, all in the foreground colour.
class TLPillBadge : public QWidget {
  public:
    TLPillBadge(const QString& text, const std::optional<std::string>& icon, std::optional<QColor> dotColor,
                QColor foreground, QColor background, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColors(QColor foreground, QColor background, std::optional<QColor> dotColor);
    void setIcon(const std::optional<std::string>& icon);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    std::optional<std::string> icon_;
    std::optional<QColor> dot_;
    QColor foreground_;
    QColor background_;
};

}  // namespace tavlin
