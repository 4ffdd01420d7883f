#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TavlinMac/services/cursor_surface.h"
#include "TavlinMac/services/engine_hooks.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace tavlin {

// An on-screen window as the window list reports it.
struct ScreenWindow {
    int32_t ownerPID = 0;
    Rect bounds;
};

struct CursorSurfaceProbeDependencies {
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Clock> clock;
    // The on-screen windows without desktop elements; absent when the list cannot be read. Empty:
    // no window list, so the pointer never counts as over one of ours.
    std::function<std::optional<std::vector<ScreenWindow>>()> windowList;
    // The running application with a pid. Empty: only the front application is known.
    std::function<std::optional<RunningApplication>(int32_t pid)> applicationForPID;
    // When this program last stamped its own window as active (uptime ns, 0 never). Empty: never.
    std::function<uint64_t()> ownWindowActiveStamp;
    int32_t ownPID = 0;
    // At the login window nothing is probed synchronously.
    bool preLoginMode = false;
};

// Finds what lies under the pointer by walking the accessibility tree up from the element there,
// and keeps the last answer in a small cache that background probes refresh. Gesture starts may
// probe synchronously, briefly; everything else reads the cache.
class CursorSurfaceProbe final : public SurfaceProbe {
  public:
    using Dependencies = CursorSurfaceProbeDependencies;

    // Per-message bounds and depths of the two kinds of probe.
    static constexpr int syncDepth = 8;
    static constexpr double syncTimeout = 0.018;
    static constexpr int backgroundDepth = 16;
    static constexpr double backgroundTimeout = 0.12;

    explicit CursorSurfaceProbe(Dependencies dependencies);

    // Background probe at a point; the engine runs it on its surface-probe queue, one at a time.
    void probe(Point point) override;
    void attach(std::function<void(Point)> reserve) override;

    CursorSurfaceSnapshot surfaceSnapshotForGesture(uint64_t nowNs, bool allowSync, Point point) override;
    QuickSurfaceSnapshot quickSurfaceSnapshot(uint64_t nowNs, Point point) override;
    CursorSurfaceSnapshot cachedSurfaceSnapshot(uint64_t nowNs, Point point) override;
    TimedSurfaceSnapshot latestSurfaceSnapshot() override;

    CursorSurfaceSnapshot resolveCursorSurface(Point point, int maxDepth, double axTimeout);
    bool isPointOverOwnWindow(Point point);

  private:
    struct Cache {
        CursorSurfaceSnapshot snapshot;
        Point pos;
        uint64_t updatedNs = 0;
    };

    uint64_t now() const;
    std::optional<RunningApplication> frontApplication();
    CursorSurfaceSnapshot fallbackSnapshot();
    // The quick and cheap paths' answer: a young, near entry, else the front application's fallback.
    QuickSurfaceSnapshot cachedOrFallback(uint64_t nowNs, Point point);
    // The cached snapshot when it is younger than `maxAgeNs` and within `radius` of the point.
    std::optional<CursorSurfaceSnapshot> freshEntry(uint64_t nowNs, Point point, uint64_t maxAgeNs,
                                                    double radius) const;
    void store(const CursorSurfaceSnapshot& snapshot, Point point);
    void reserve(Point point);
    CursorAXNodeInfo readNodeInfo(AccessibilityElement element);

    Dependencies deps_;
    Guarded<Cache> cursorSurfaceCacheLock_;
    Guarded<std::function<void(Point)>> reserveLock_;
};

}  // namespace tavlin
