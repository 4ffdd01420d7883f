#pragma once

#include <string_view>

namespace tavlin {

// The bridge from the phone's camera to the virtual camera.
class WirelessCameraService {
  public:
    struct StatusSnapshot {
        bool extensionLoaded = false;
        bool extensionBundled = false;
        bool needsUserApproval = false;
        bool isStandbyEnabled = false;
        bool isDemandingVideo = false;
        bool isStreamingVideo = false;
        bool isUserDisabled = false;
        int fps = 0;

        bool operator==(const StatusSnapshot&) const = default;

        // The word for the phone and the pages; the first state that holds wins.
        std::string_view statusCode() const {
            if (isStreamingVideo) return "streaming";
            if (isDemandingVideo) return "demanding";
            if (extensionLoaded) return isStandbyEnabled ? "standby" : "ready";
            if (needsUserApproval) return "needs_approval";
            return extensionBundled ? "ext_missing" : "ext_unbundled";
        }
    };

    virtual ~WirelessCameraService() = default;

    // True while a video application uses the virtual camera.
    virtual bool isDemandingVideo() = 0;
    // True when the last camera frame arrived less than 1.5 s ago.
    virtual bool isStreamingVideo() = 0;
    // Reads the extension and device state afresh.
    virtual StatusSnapshot refreshStatusSnapshot() = 0;
};

}  // namespace tavlin
