#pragma once

#include <memory>

#include "TavlinMac/overlays/main_thread_mailbox.h"
#include "TavlinMac/overlays/spotlight_surface.h"
#include "TavlinMac/services/presenter_spotlight_overlay.h"
#include "base/main_actor.h"

namespace tavlin {

// The spotlight or laser the phone points with, over the main screen, gone 10 s after the last update.
class PresenterSpotlight final : public PresenterSpotlightOverlay,
                                 public std::enable_shared_from_this<PresenterSpotlight> {
  public:
    static constexpr double watchdogSeconds = 10;

    PresenterSpotlight(std::shared_ptr<SpotlightSurface> surface, std::shared_ptr<MainActor> mainActor);
    ~PresenterSpotlight() override;

    // Any thread: the newest update is applied by the one task that waits on the main thread; those
    // that came before it while it waited are dropped unseen.
    void update(CVPresenterPointerMode mode, float x, float y) override;
    void hide() override;
    // Main-thread tasks queued by update() and not yet run.
    size_t pendingWork() const { return updates_.pendingWork(); }

    // The spotlight's radius on a screen of this size: 13 % of the shorter side, within 90...155.
    static double spotlightRadius(double width, double height);
    // A normalized position (x from the left, y from the top, each clamped to 0...1) in a window of this size.
    static Point pointerPoint(double width, double height, double x, double y);

  private:
    struct Pointer {
        CVPresenterPointerMode mode = CVPresenterPointerMode::hidden;
        double x = 0;
        double y = 0;
    };

    void apply(CVPresenterPointerMode mode, double x, double y);
    void drainUpdate();

    std::shared_ptr<SpotlightSurface> surface_;
    std::shared_ptr<MainActor> mainActor_;
    std::shared_ptr<MainActor::Timer> watchdog_;
    MainThreadMailbox<Pointer> updates_;
};

}  // namespace tavlin
