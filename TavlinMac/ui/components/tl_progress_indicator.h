#pragma once

#include <QColor>
#include <QWidget>
#include <memory>

#include "base/main_actor.h"

namespace tavlin {

class Clock;

// A small spinning progress indicator: eight spokes around a centre, the brightest one turning once
// a second on the main actor's clock. It turns only while on screen. Main thread.
class TLProgressIndicator final : public QWidget {
  public:
    static constexpr double period = 1.0;
    static constexpr int spokes = 8;

    TLProgressIndicator(std::shared_ptr<MainActor> actor, std::shared_ptr<Clock> clock, int side,
                        QWidget* parent = nullptr);
    ~TLProgressIndicator() override;

    void setColor(const QColor& color);
    // The spoke drawn brightest now, 0 … spokes − 1 clockwise from the top.
    int leadingSpoke() const;
    bool turning() const { return timer_ != nullptr; }
    QSize sizeHint() const override { return {side_, side_}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void scheduleFrame();

    std::shared_ptr<MainActor> actor_;
    std::shared_ptr<Clock> clock_;
    int side_;
    QColor color_;
    std::shared_ptr<MainActor::Timer> timer_;
};

}  // namespace tavlin
