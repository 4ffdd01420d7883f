#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace tavlin {

class LocalizationStore;

// Small building blocks the pages and the panel share.

// The key's text in the shared store.
QString textOf(std::string_view key);
// A label of one font and colour; `oneLine` keeps it to one line, cut at the end.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool oneLine = false);
void setLabelColor(QLabel* label, const QColor& color);
// A symbol drawn in a tint at a side, as a label; nothing drawn for an unknown name.
QLabel* symbolLabel(const std::string& symbol, const QColor& tint, int side, QWidget* parent);
void setSymbol(QLabel* label, const std::string& symbol, const QColor& tint, int side);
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
