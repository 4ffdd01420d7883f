#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QVariantAnimation;

namespace tavlin {

// Whether decorative animations should stand still. Injectable; without a provider, motion is on.
class MotionPreference {
  public:
    static bool reduceMotion();
    static void setProvider(std::function<bool()> provider);
};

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

  protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    bool enableHover_;
    bool hovered_ = false;
};

// A coloured notice: an icon, an optional title and a message that wraps.
class TLNotice : public QWidget {
  public:
    TLNotice(QColor color, const std::string& icon, const std::string& title, const std::string& message,
             QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_;
    QLabel* title_;
    QLabel* message_;
};

// A capsule naming live privacy activity; its icon breathes while active unless motion is reduced.
class TLPrivacyBeacon : public QWidget {
  public:
    TLPrivacyBeacon(QColor color, const std::string& icon, const std::string& text,
                    const std::optional<std::string>& relativeTime, bool isActive, QWidget* parent = nullptr);
    void setActive(bool active);
    // Run again when the reduce-motion setting changes.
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

// The secondary button: a tinted or neutral rounded fill that deepens under the pointer, shrinking
// slightly while pressed.
class TLSecondaryButton : public QAbstractButton {
  public:
    static constexpr double pressedScale = 0.98;
    TLSecondaryButton(const QString& text, bool compact, std::optional<QColor> tint, QWidget* parent = nullptr);
    QColor fillColor() const;
    QColor labelColor() const;
    double currentScale() const { return isDown() ? pressedScale : 1.0; }
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override;

  protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    bool compact_;
    std::optional<QColor> tint_;
    bool hovered_ = false;
};

}  // namespace tavlin
