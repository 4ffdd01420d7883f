#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/services/front_app_monitor.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace tavlin {

// No video scene: (false, false, -1).
MediaSceneStatus emptyMediaScene();

// The last computed scene, for one process and window title.
struct MediaSceneCache {
    int32_t pid = 0;
    std::string title;
    uint64_t timestampNs = 0;  // 0 never matches
    MediaSceneStatus status = emptyMediaScene();
};

// A media window of a process and its frame.
struct MediaWindow {
    AccessibilityElement window;
    Rect frame;
};

// Dedicated media players, by identifier and name.
bool isMediaPlayerApp(const std::string& bundleID, const std::string& name);
// Window titles of video sites, episodes and players.
bool titleLooksLikeVideo(const std::string& title);

// Whether the front application shows a video, offers direct scrubbing, and where playback is.
class MediaSceneDetector {
  public:
    struct Dependencies {
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Clock> clock;
        // Whether the process plays sound; empty: never.
        std::function<bool(int32_t pid)> isAudioPlaying;
        int32_t ownPID = 0;
    };

    explicit MediaSceneDetector(Dependencies dependencies);

    // Served from the cache for 650 ms per process and title unless forced. Any thread.
    MediaSceneStatus mediaSceneStatus(const std::optional<FrontAppSnapshot>& snapshot, bool forceRefresh);
    MediaSceneStatus computeMediaScene(int32_t pid, const std::string& bundleID, const std::string& name,
                                       const std::string& title);
    std::optional<MediaWindow> mediaWindow(int32_t pid);

    Accessibility* accessibility() const { return deps_.accessibility.get(); }
    bool isTrusted() const { return deps_.accessibility && deps_.accessibility->isTrusted(); }

  private:
    MediaSceneStatus timelineRule(const MediaWindow& window, int budget);

    Dependencies deps_;
    Guarded<MediaSceneCache> mediaSceneCacheLock_;
};

}  // namespace tavlin
