#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "TavlinMac/probes/cursor_terrain_classifier.h"
#include "TavlinMac/probes/cursor_terrain_report.h"
#include "TavlinMac/services/cursor_terrain_observer.h"
#include "TavlinMac/services/engine_hooks.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "platform/accessibility.h"
#include "platform/cursor.h"
#include "platform/displays.h"
#include "platform/event_poster.h"

namespace tavlin {

class SerialQueue;

// What the observer looks at. The pointer's position comes from the poster. Empty members read as
// nothing: no cursor (arrow), no pointer position (no edge), no displays, no accessibility tree.
struct CursorTerrainObserverDependencies {
    std::shared_ptr<Cursor> cursor = nullptr;
    std::shared_ptr<EventPoster> poster = nullptr;
    std::shared_ptr<Displays> displays = nullptr;
    std::shared_ptr<Accessibility> accessibility = nullptr;
    std::shared_ptr<Clock> clock = nullptr;
    // Elements of this process are never asked about; 0 means this process.
    int32_t ownPID = 0;
};

// Tells the phone what lies under the pointer while the user moves it: the cursor's kind and the
// display edges it touches. Pointer motion (noteMotion) decides when to look: at most one cursor probe
// per 75 ms while moving, and one settling probe 48 ms after the last step. Probes run on a lane of
// their own and the accessibility look-up on another, so motion never waits for either. When the
// cursor only says arrow and the pointer is at rest, the element under the pointer decides the kind.
// All timing is on the injected clock.
class SystemCursorTerrainObserver final : public CursorTerrainObserver, public MotionObserver {
  public:
    using Dependencies = CursorTerrainObserverDependencies;

    explicit SystemCursorTerrainObserver(Dependencies dependencies);
    ~SystemCursorTerrainObserver() override;

    SystemCursorTerrainObserver(const SystemCursorTerrainObserver&) = delete;
    SystemCursorTerrainObserver& operator=(const SystemCursorTerrainObserver&) = delete;

    // Any thread. Disabling forgets the kind and edges told so far and cancels pending settle probes.
    void setEnabled(bool enabled) override;
    void setOnTerrainChange(TerrainChange callback) override;
    // Any thread (the packet queue): one step of pointer motion as the phone sent it, in points.
    void noteMotion(double dx, double dy) override;

    // Waits until the probes queued so far (delayed ones not yet due excepted) have run.
    void waitUntilIdle();

    // Motion steps longer than this only update the edges; steps this short or shorter may ask the
    // accessibility tree.
    static constexpr double fastStep = 34;
    static constexpr double slowStep = 10;
    static constexpr uint64_t probeSpacingNs = 75'000'000;
    static constexpr uint64_t settleDelayNs = 48'000'000;
    static constexpr uint64_t accessibilityProbeSpacingNs = 110'000'000;
    static constexpr double accessibilityTimeout = 0.05;

  private:
    struct State {
        bool enabled = false;
        uint64_t lastProbeNs = 0;
        uint64_t lastAXProbeNs = 0;
        bool probeInFlight = false;
        bool axProbeInFlight = false;
        TerrainReportState reported;
        // Counts motion steps and switches; a settle probe runs only when none followed its step.
        uint64_t settleGeneration = 0;
        // The last step, which the one armed settle timer waits out.
        uint64_t lastStepGeneration = 0;
        uint64_t lastStepNs = 0;
        bool settleArmed = false;
        TerrainChange onTerrainChange;
    };

    uint64_t now() const;
    void startUp();
    void loadSignatures();
    std::vector<Rect> activeDisplayBounds();
    void armSettle(uint64_t delayNs);
    void settleCheck();
    void probeCursor(bool fast, bool slow);
    void clearProbeInFlight();
    void scheduleAXProbe(uint8_t edgeMask, Point point);
    std::optional<CVCursorTerrainKind> axRoleKind(Point point);
    void report(CVCursorTerrainKind kind, uint8_t edgeMask, bool kindKnown);

    std::shared_ptr<Cursor> cursor_;
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<Displays> displays_;
    std::shared_ptr<Accessibility> accessibility_;
    std::shared_ptr<Clock> clock_;
    int32_t ownPID_;

    Guarded<State> lock_;
    Guarded<CursorSignatures> sigLock_;
    Guarded<std::optional<DisplayObserverID>> screenObserver_;
    std::atomic<bool> startUpQueued_{false};

    // Last members: they go first, each running what is already due while the state above lives.
    std::unique_ptr<SerialQueue> axQueue_;
    std::unique_ptr<SerialQueue> probeQueue_;
};

}  // namespace tavlin
