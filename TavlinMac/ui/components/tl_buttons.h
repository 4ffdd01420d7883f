#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <optional>
#include <string>

namespace tavlin {

class EasedFlag;

// What the three button styles share: a label on a rounded fill of radius 10, eased between its
// plain and hovered looks, shrinking to 98 % about its centre while pressed. Full-width buttons
// stretch across the width they are given with the label centred. No disabled look of its own.
class TLStyledButton : public QAbstractButton {
  public:
    static constexpr double pressedScale = 0.98;

    bool isHovered() const { return hovered_; }
    // The look the button settles on for its present hover state.
    QColor fillColor() const { return look(hovered_).fill; }
    QColor labelColor() const { return look(hovered_).label; }
    // The scale it settles on: 0.98 while down.
    double currentScale() const { return isDown() ? pressedScale : 1.0; }
    // What is drawn at this moment, part-way through an eased change.
    QColor paintedFill() const;
    QColor paintedLabel() const;
    double paintedScale() const;

    // A bundled symbol drawn `side` pixels square before the text, `spacing` apart, in the label's
    // colour; an empty name draws none.
    void setSymbol(const std::string& name, int side = 12, int spacing = 6);
    const std::string& symbol() const { return symbol_; }
    // Where the symbol is drawn, in the button's unscaled coordinates; empty without one.
    QRect symbolRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    struct Look {
        QColor fill;
        QColor label;
    };
    TLStyledButton(const QString& text, bool compact, bool fullWidth, QMargins padding, QWidget* parent);
    virtual Look look(bool hovered) const = 0;

    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    QMargins padding_;
    std::string symbol_;
    int symbolSide_ = 0;
    int symbolSpacing_ = 0;
    bool hovered_ = false;
    EasedFlag* hover_;
    EasedFlag* press_;
};

// The main action: the accent fill (90 % under the pointer) with the on-accent label.
class TLPrimaryButton : public TLStyledButton {
  public:
    TLPrimaryButton(const QString& text, bool compact, bool fullWidth, QWidget* parent = nullptr);

  protected:
    Look look(bool hovered) const override;
};

// A second action: a tinted fill (14 %, 20 % under the pointer) and tinted label, or without a
// tint a hairline fill that strengthens under the pointer.
class TLSecondaryButton : public TLStyledButton {
  public:
    TLSecondaryButton(const QString& text, bool compact, bool fullWidth, std::optional<QColor> tint,
                      QWidget* parent = nullptr);

  protected:
    Look look(bool hovered) const override;

  private:
    std::optional<QColor> tint_;
};

// A quiet action: secondary text on nothing, primary text on a hairline fill under the pointer.
class TLTextButton : public TLStyledButton {
  public:
    TLTextButton(const QString& text, bool compact, QWidget* parent = nullptr);

  protected:
    Look look(bool hovered) const override;
};

// An on/off switch: an accent track with the knob on the right when on, a hairline track with the
// knob on the left when off; the knob slides (still under reduced motion). `toggleRequested` tells
// which position a click asks for. A free switch also moves there itself; a controlled one
// (`setControlled(true)`) stays until its owner sets the position it actually reached, so a refused
// change springs back by itself.
class TLSwitch : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int trackWidth = 32;
    static constexpr int trackHeight = 18;
    // A disabled switch is drawn faded and ignores clicks.
    static constexpr double disabledOpacity = 0.45;

    explicit TLSwitch(QWidget* parent = nullptr);
    void setControlled(bool controlled) { controlled_ = controlled; }
    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }
    // Where the knob is drawn now: 0 left (off), 1 right (on).
    double knobPosition() const;
    QColor trackColor() const;

    QSize sizeHint() const override { return {trackWidth, trackHeight}; }

  signals:
    void toggleRequested(bool on);

  protected:
    void nextCheckState() override;
    void checkStateSet() override;
    void paintEvent(QPaintEvent*) override;

  private:
    bool controlled_ = false;
    EasedFlag* knob_;
};

}  // namespace tavlin
