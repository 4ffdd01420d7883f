#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QHBoxLayout;
class QVBoxLayout;

namespace tavlin {

// Small building blocks the pages and the panel share.

// The key's text in the shared store.
QString textOf(std::string_view key);
// A label of one font and colour; `oneLine` keeps it to one line, cut at the end.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool oneLine = false);
void setLabelColor(QLabel* label, const QColor& color);
// A label's font and colour.
void setLabelStyle(QLabel* label, const QFont& font, const QColor& color);
// A symbol drawn in a tint at a side, as a label; nothing drawn for an unknown name.
QLabel* symbolLabel(const std::string& symbol, const QColor& tint, int side, QWidget* parent);
void setSymbol(QLabel* label, const std::string& symbol, const QColor& tint, int side);
// A page's column inside `content`: at most 640 wide, centred, padded 28 at the sides, 32 on top and
// 28 below; its children stand `spacing` apart.
QVBoxLayout* pageColumn(QWidget* content, int spacing);
// Takes a widget off the screen now and deletes it once control is back in the event loop: it may
// be the very button whose click led here.
void retire(QWidget* widget);
// Layouts without margins.
QVBoxLayout* column(QWidget* parent, int spacing);
QHBoxLayout* row(QWidget* parent, int spacing);
QVBoxLayout* column(int spacing);
QHBoxLayout* row(int spacing);
// The latency as digits and " ms".
std::string latencyText(int milliseconds);

// A symbol centred on a rounded square (a corner radius) or a circle (none).
class SymbolPlate final : public QWidget {
  public:
    SymbolPlate(std::string symbol, QColor fill, QColor tint, int side, int symbolSide, std::optional<int> radius,
                QWidget* parent);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string symbol_;
    QColor fill_;
    QColor tint_;
    int symbolSide_;
    std::optional<int> radius_;
};

// A rounded rectangle (a corner radius) or a capsule (none) of one fill behind its children, which
// may be pressed as a whole.
class Surface final : public QWidget {
  public:
    Surface(QColor fill, std::optional<int> radius, QWidget* parent);
    void setFill(QColor fill);
    void setOnPress(std::function<void()> onPress);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QColor fill_;
    std::optional<int> radius_;
    std::function<void()> onPress_;
};

// A label that keeps to one line, eliding its text at the end to the width it is given.
class ElidedLabel final : public QLabel {
  public:
    ElidedLabel(const QString& text, QWidget* parent);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString full_;
};

}  // namespace tavlin
