#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TavlinMac/overlays/frame_surface.h"
#include "TavlinMac/overlays/main_thread_mailbox.h"
#include "TavlinMac/services/selection_frame_overlay.h"
#include "base/clock.h"
#include "base/main_actor.h"
#include "platform/displays.h"
#include "platform/session.h"
#include "platform/workspace.h"

namespace tavlin {

// The live selection frame: drag-rate updates from any thread are coalesced into one main-thread
// drain per burst that applies only the newest; the route's updates apply at once. The frame keeps
// itself in front across desktop switches, activations, wakes and display changes, checks shortly
// after showing that its window really became viewable, and hides itself 45 s after the last update.
class LiveSelectionFrame final : public SelectionFrameOverlay, public std::enable_shared_from_this<LiveSelectionFrame> {
  public:
    struct Dependencies {
        std::shared_ptr<FrameSurface> surface;
        std::shared_ptr<Displays> displays;
        std::shared_ptr<MainActor> mainActor;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Workspace> workspace;  // activation and desktop changes; none: not followed
        std::shared_ptr<Session> session;      // wakes; none: not followed
    };

    static constexpr double watchdogSeconds = 45.0;
    static constexpr double watchdogRearmSeconds = 2.0;
    static constexpr double verifySeconds = 0.05;
    static constexpr double frontReassertSeconds = 0.12;

    static std::shared_ptr<LiveSelectionFrame> create(Dependencies dependencies);
    ~LiveSelectionFrame() override;

    void update(bool show, std::optional<uint32_t> displayID, double nx, double ny, double nw, double nh) override;
    void hide() override;
    bool isWindowVisible() override;
    bool canDraw() const override;
    void apply(std::optional<uint32_t> displayID, std::optional<NormalizedRect> rect,
               std::vector<LiveOverlayAnnotation> annotations, bool reassertFront) override;
    // Main thread: applies the newest update handed in by update(), unless a hide came after it.
    void drainPendingUpdate();

    // For tests: windows made so far (a rebuild makes another) and the shown session's number.
    int windowsMade() const { return windowsMade_; }
    uint64_t sessionToken() const { return overlaySessionToken_; }
    // Main-thread tasks queued by update() and not yet run.
    size_t pendingWork() const { return coalesce_.pendingWork(); }

  private:
    struct PendingUpdate {
        bool show = false;
        std::optional<uint32_t> displayID;
        NormalizedRect rect;
        uint64_t generation = 0;
    };
    // The mailbox's extra is the generation: it grows by one on every hide, so that the drain
    // discards an update stamped before a hide.
    using CoalesceState = MainThreadMailbox<PendingUpdate, uint64_t>;

    explicit LiveSelectionFrame(Dependencies dependencies);

    FrameWindow& ensureWindow();
    bool refreshDisplayMetrics(std::optional<uint32_t> requested);
    double backingScale(uint32_t displayID);
    void bringPanelToFront(bool reorder);
    void installObservers();
    void removeObservers();
    void reassertFront(bool recomputeGeometry);
    void verifyVisibleAfterApply(uint64_t token);
    void rebuildPanel();
    void armWatchdog();
    bool hasContent() const { return hasActiveSelectionRect_ || activeAnnotationCount_ > 0; }
    FrameDrawing lastDrawing() const;
    // Runs a member on the main thread for as long as this frame lives.
    void postWeakly(void (LiveSelectionFrame::*member)(bool), bool argument);

    Dependencies deps_;
    CoalesceState coalesce_;
    // Main thread only from here on.
    std::unique_ptr<FrameWindow> window_;
    std::shared_ptr<MainActor::Timer> watchdogTimer_;
    double lastWatchdogArmTime_ = 0;
    double lastFrontReassertTime_ = 0;
    uint64_t overlaySessionToken_ = 0;
    std::vector<Workspace::ObserverID> workspaceObservers_;
    std::optional<SessionObserverID> wakeObserver_;
    std::optional<DisplayObserverID> displayObserver_;
    std::optional<Rect> lastLocalRect_;
    std::optional<PixelSize> lastPixelSize_;
    std::vector<LiveOverlayAnnotation> lastAnnotations_;
    std::optional<uint32_t> cachedRequestedDisplayID_;
    Rect cachedWindowFrame_;
    double cachedScale_ = 2.0;
    bool hasCachedMetrics_ = false;
    size_t activeAnnotationCount_ = 0;
    bool hasActiveSelectionRect_ = false;
    int windowsMade_ = 0;
};

}  // namespace tavlin
