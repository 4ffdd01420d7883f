#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/services/wireless_camera_service.h"
#include "platform/camera_devices.h"
#include "platform/video_decoder.h"

namespace tavlin {

// The connection a camera stream arrives on, as far as the bridge's state needs it.
class CameraStreamConnection {
  public:
    virtual ~CameraStreamConnection() = default;
    virtual void cancel() = 0;
};

// Where the virtual camera's sink is: the device's unique identifier and the output stream's index.
struct CameraSinkLocation {
    std::string deviceUID;
    size_t streamIndex = 0;
    std::vector<platform::CameraFormatSize> formats;
};

class CameraSysExtDelegate;

// Everything the camera bridge changes, behind one lock.
struct CameraStreamState {
    uint64_t generation = 0;
    std::shared_ptr<CameraStreamConnection> activeConnection;
    // The paired device that opened the active connection: its removal ends the stream.
    std::string streamDeviceID;
    bool standbyEnabled = false;
    bool userDisabled = false;
    bool pausedForCurrentDemand = false;
    bool needsUserApproval = false;
    bool isDemandingVideo = false;
    bool isActivatingExtension = false;

    // Uptime of the acceptance or of the last frame that reached a started sink; 0 = none.
    uint64_t lastFrameUptimeNs = 0;
    uint64_t fpsWindowStartNs = 0;
    int fpsFrameCount = 0;
    int currentFPS = 0;

    // The sink last started; its identity stays after a teardown.
    std::string activeDeviceUID;
    std::optional<size_t> activeSinkStreamIndex;
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue;
    bool sinkStarted = false;
    int32_t sinkWidth = 0;
    int32_t sinkHeight = 0;
    std::shared_ptr<platform::PixelBufferPool> framePool;

    std::shared_ptr<platform::VideoDecoderSession> decoderSession;
    std::vector<uint8_t> currentSPS;
    std::vector<uint8_t> currentPPS;
    int32_t currentWidth = 1280;
    int32_t currentHeight = 720;

    // The delegate of the activation or deactivation request last submitted.
    std::shared_ptr<CameraSysExtDelegate> activeSysExtDelegate;
    std::function<void(const WirelessCameraService::StatusSnapshot&)> onStateChange;
    std::function<void(bool)> onCamDemandChanged;
    std::function<void()> onPresentSetupGuide;
    std::function<void(const ServiceActionResult&)> onActivationEnded;
};

}  // namespace tavlin
