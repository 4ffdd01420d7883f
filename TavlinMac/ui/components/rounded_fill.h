#pragma once

#include <QColor>
#include <QWidget>

namespace tavlin {

// A plain surface: a rounded rectangle of one colour under whatever the widget holds.
class RoundedFill final : public QWidget {
  public:
    RoundedFill(QColor color, double radius, QWidget* parent = nullptr)
        : QWidget(parent), color_(color), radius_(radius) {}

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_;
    double radius_;
};

}  // namespace tavlin
