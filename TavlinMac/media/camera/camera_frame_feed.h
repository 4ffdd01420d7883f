#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "TavlinMac/media/camera/camera_diagnostics.h"
#include "TavlinMac/media/camera/camera_stream_records.h"
#include "TavlinMac/media/camera/camera_stream_state.h"
#include "base/guarded.h"

namespace tavlin {

// The virtual camera's identity, shared with the camera itself.
namespace CameraIdentity {
inline constexpr const char* deviceUID = "com.oxenfold.tavlin.mac.camera.device";
inline constexpr const char* deviceName = "Tavlin Camera";
}  // namespace CameraIdentity

// Turns the parameter sets and access units of the phone's records into NV12 frames in the virtual
// camera's sink: one decoder, rebuilt only when the parameter sets or the size change; the sink
// started for the frame size and restarted when it changes; frames dropped while the sink is full;
// the frame rate measured. Runs on the bridge's stream queue only, one record at a time; the
// state lock is taken only to copy or change fields.
class CameraFrameFeed {
  public:
    CameraFrameFeed(Guarded<CameraStreamState>& state, std::shared_ptr<platform::VideoDecoder> decoder,
                    std::shared_ptr<platform::CameraDevices> devices,
                    std::shared_ptr<CameraDiagnostics> diagnostics, std::function<void()> publishState);

    // The parameter sets (when the record has them), then the access unit (when it has one).
    void handleRecord(const CameraStreamRecords::Record& record, uint64_t generation);

    // The device whose unique identifier is the virtual camera's, and its first output stream. A
    // device that merely carries the camera's name is never fed.
    std::optional<CameraSinkLocation> findCameraDevice();
    void rebuildDecoder(std::span<const uint8_t> sps, std::span<const uint8_t> pps, int32_t width,
                        int32_t height);
    void decodeAccessUnit(std::span<const uint8_t> accessUnit, int32_t width, int32_t height, uint32_t fps,
                          uint64_t generation);
    void enqueueDecodedFrame(platform::PixelBufferRef frame, int32_t width, int32_t height,
                             double durationSeconds, uint64_t generation);
    bool ensureSinkStarted(int32_t width, int32_t height);
    void selectSinkFormat(const CameraSinkLocation& sink, int32_t width, int32_t height);

  private:
    void diagnose(const char* tag, Logger::Level level, const std::string& message);

    Guarded<CameraStreamState>& state_;
    std::shared_ptr<platform::VideoDecoder> decoder_;
    std::shared_ptr<platform::CameraDevices> devices_;
    std::shared_ptr<CameraDiagnostics> diagnostics_;
    std::function<void()> publishState_;
};

}  // namespace tavlin
