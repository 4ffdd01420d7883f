#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "TavlinMac/ui/state/published_pipeline.h"
#include "base/main_actor.h"

namespace tavlin {

class ConnectQRModel;
class MacAppCoordinator;
class PairCountdownModel;

// The pairing QR code on a white card (light whatever the appearance), drawn without smoothing so
// every module stays a sharp square; without an image, a no-network or a refreshing state. It
// follows its own slice of the coordinator and the language. Main thread.
class ConnectQRCardView final : public QWidget {
  public:
    enum class Content { image, noNetwork, refreshing };
    static constexpr double paddingRatio = 0.065;
    // The card's shadow: black at 14 %, blurred over 16 points, 6 points down.
    static constexpr double shadowOpacity = 0.14;
    static constexpr int shadowRadius = 16;
    static constexpr int shadowOffset = 6;

    ConnectQRCardView(const MacAppCoordinator& coordinator, int size, int cornerRadius,
                      QWidget* parent = nullptr);
    ~ConnectQRCardView() override;

    Content content() const;
    double padding() const { return size_ * paddingRatio; }
    double noNetworkSymbolSize() const;
    // The state's text; empty while the image shows.
    QString text() const;
    QSize sizeHint() const override { return {size_, size_}; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void placeShadow();

    int size_;
    int cornerRadius_;
    std::unique_ptr<ConnectQRModel> model_;
    std::vector<Subscription> subscriptions_;
};

// One row under the QR code: a ring emptying over the code's life and "Expires in m:ss". The time
// left is recomputed from the absolute expiry on every tick (never counted down), so late wake-ups
// do not drift; the ticks run only while the row is on screen and stop at 0. Main thread.
class PairCountdownLeafView final : public QWidget {
  public:
    static constexpr double tick = 1.0;

    PairCountdownLeafView(const MacAppCoordinator& coordinator, int width, QWidget* parent = nullptr);
    ~PairCountdownLeafView() override;

    int remainingSeconds() const { return remainingSeconds_; }
    // The seconds shown, 0 … the code's life.
    int clampedSeconds() const;
    // How full the ring is, 0 … 1.
    double progress() const;
    QString text() const;
    bool ticking() const { return timer_ != nullptr; }
    QSize sizeHint() const override { return {width_, 18}; }

    // "%d:%02d" of whole minutes and seconds.
    static std::string minutesAndSeconds(int seconds);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void recompute();
    void startTicking();
    void stopTicking();
    void scheduleTick();

    const MacAppCoordinator& coordinator_;
    int width_;
    std::unique_ptr<PairCountdownModel> model_;
    int remainingSeconds_ = 0;
    bool onScreen_ = false;
    std::shared_ptr<MainActor::Timer> timer_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tavlin
