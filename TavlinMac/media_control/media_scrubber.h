#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "TavlinMac/media_control/media_scene.h"
#include "TavlinMac/media_control/timeline_search.h"
#include "TavlinMac/services/engine_hooks.h"
#include "base/guarded.h"
#include "base/serial_queue.h"
#include "platform/event_poster.h"

namespace tavlin {

class InjectionEngine;

// The timeline lookup is running; changed phases wait (at most 64), and an end that came meanwhile.
struct ScrubPreparing {
    std::vector<std::pair<double, double>> pendingDeltas;
    std::optional<bool> pendingEndCancel;
};
// The left button holds the timeline's thumb.
struct ScrubDirectDrag {
    Rect barRect;
    double barY = 0;
    double thumbInset = 0;
    double startX = 0;
    double currentX = 0;
    int64_t mouseEventNum = 0;
};
// Seeking with the arrow keys: the delta not yet turned into presses, and Right minus Left so far.
struct ScrubSmartSeekFallback {
    double acc = 0;
    int netSteps = 0;
};
using MediaScrubMode = std::variant<ScrubPreparing, ScrubDirectDrag, ScrubSmartSeekFallback>;

struct MediaScrubSession {
    MediaScrubMode mode;
    Point savedCursorPos;
    uint64_t lastProgressEmitNs = 0;
    float lastEmittedProgress = -1.0f;
    InjectionEngineInterface::MediaScrubCompletion report;
};

// What the start lookup found in the front window.
struct MediaScrubLookup {
    Rect windowFrame;
    Rect barFrame;
    double progress = 0;
    double thumbInset = 0;
    bool noTimeline = false;
    bool noWindow = false;
};

// The media half of the engine's window and media hooks: scrub sessions that drag the player's
// timeline thumb (or press the arrow keys when there is none), the quick flick, the media scene and
// the voice-assistant probe. Session state lives on the engine's mouse lane; tree lookups run on its
// accessibility lane; every delay is timed by the engine's clock.
class MediaScrubber final : public WindowMediaHandler {
  public:
    struct Dependencies {
        std::shared_ptr<MediaSceneDetector> scene;
        // Whether the assistant or the notification panel shows; empty: never.
        std::function<void(std::function<void(bool)>)> siriProbe;
    };

    explicit MediaScrubber(Dependencies dependencies);

    // The engine whose lanes, poster and pointer the sessions use; kept weakly. Before it is attached
    // every phase is ignored.
    void attach(const std::shared_ptr<InjectionEngine>& engine);

    bool scrubCancelPending() override { return scrubCancelPending_.load(); }
    void quickTimeFlick(bool forward, Completion progress) override;
    void scrubStep(CVMediaScrubPhase phase, Completion progress, double deltaX, double precision) override;
    void endScrub() override;
    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) override;
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) override;

    // The lookup of the ax lane: the media window, then its timeline with a known position.
    MediaScrubLookup scrubStartLookup(int32_t pid);

  private:
    using Engine = std::shared_ptr<InjectionEngine>;

    void beginMediaScrub(const Engine& e, Completion report);
    void updateMediaScrub(const Engine& e, Completion report, double dx, double precision);
    void endMediaScrub(const Engine& e, bool cancelled);
    void scrubSessionContinue(const Engine& e, uint64_t g, int32_t pid, uint64_t beginNs,
                              const MediaScrubLookup& l);
    void prepareDirectDrag(const Engine& e, int32_t pid, bool awake, uint64_t beginNs, uint64_t g, Rect bar,
                           double progress, double thumbInset);
    void pressThumb(const Engine& e, uint64_t g, int32_t pid, Point p, Rect bar, double progress,
                    double thumbInset);
    void startSmartSeekFallback(const Engine& e, bool restoreCursor);
    void releaseThumb(const Engine& e, uint64_t g, Point p, int64_t eventNumber, Rect bar, Point saved);
    void armScrubWatchdog(const Engine& e);
    void scheduleWatchdogCheck(const Engine& e, double ms);
    void glideCursor(const Engine& e, int steps, int intervalMs, uint64_t g, Point target,
                     std::function<void()> then);
    void glideStep(const Engine& e, int i, int n, int intervalMs, uint64_t g, Point from, Point to,
                   int64_t delta, std::function<void()> then);
    bool isScrubHUDAwake(int32_t pid, uint64_t atNs) const;
    void scrubRestoreCursor(const Engine& e, uint64_t g, Point userPointer, Rect bar, Point saved);
    void quickFlickContinue(const Engine& e, uint64_t g, bool forward, int32_t pid, uint64_t nowNs,
                            Point saved, std::optional<TimelineTarget> target, Completion report);

    // Runs `task` on the mouse lane after `ms`, while the engine lives.
    SerialQueue::Cancellable after(const Engine& e, double ms, std::function<void(const Engine&)> task);
    void onAXLane(const Engine& e, std::function<void(const Engine&)> task);
    void onMouseLane(const Engine& e, std::function<void(const Engine&)> task);

    uint64_t nowNs(const Engine& e) const;
    Point clamp(const Engine& e, Point p) const;
    void postMouse(const Engine& e, EventType type, Point p, int64_t eventNumber, int64_t clickState,
                   int64_t deltaX = 0);
    void moveCursorTo(const Engine& e, Point p);
    int64_t takeEventNumber();
    void report(const Completion& callback, bool active, bool bar, float progress);
    int32_t frontPID(const Engine& e) const;

    Dependencies deps_;
    Guarded<std::weak_ptr<InjectionEngine>> engine_;

    // Mouse lane only.
    std::optional<MediaScrubSession> scrubSession_;
    std::optional<SerialQueue::Cancellable> scrubWatchdog_;
    uint64_t scrubWatchdogDeadlineNs_ = 0;
    uint64_t scrubGeneration_ = 0;
    uint64_t lastScrubHUDWakeNs_ = 0;
    int32_t lastScrubHUDPID_ = 0;
    bool leftHeld_ = false;
    int64_t leftEventNumber_ = 0;
    int64_t nextMouseEventNumber_ = 1;
    Point lastPostedPos_;
    // Read by the engine's pointer path.
    std::atomic<bool> scrubCancelPending_ = false;
};

}  // namespace tavlin
