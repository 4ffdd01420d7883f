#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pixel_buffer.h"

namespace tavlin::platform {

// The virtual camera as the program that feeds it sees it.
enum class CameraStreamDirection : int { output = 0, input = 1 };

struct CameraFormatSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const CameraFormatSize&) const = default;
};

struct CameraStreamInfo {
    std::string name;
    // Output: the program writes into it (the sink); input: video programs read it.
    CameraStreamDirection direction = CameraStreamDirection::input;
    std::vector<CameraFormatSize> formats;
};

struct CameraDeviceInfo {
    // The device's unique identifier (its legacy identifier).
    std::string uid;
    std::string name;
    // Some program reads the camera.
    bool runningSomewhere = false;
    std::vector<CameraStreamInfo> streams;
};

// The buffer queue of an output stream: frames wait here until the camera takes them.
class CameraSinkQueue {
  public:
    virtual ~CameraSinkQueue() = default;
    // False (and the frame dropped) while the queue is full.
    virtual bool enqueue(PixelBufferRef frame, double presentationSeconds, double durationSeconds) = 0;
    virtual bool full() const = 0;
};

class CameraDevices {
  public:
    virtual ~CameraDevices() = default;
    virtual std::vector<CameraDeviceInfo> devices() = 0;
    // Selects a listed format of an output stream; false for an unknown device, stream or index.
    virtual bool setSinkFormat(const std::string& uid, size_t streamIndex, size_t formatIndex) = 0;
    // None for an unknown device or a stream that is not an output.
    virtual std::shared_ptr<CameraSinkQueue> sinkQueue(const std::string& uid, size_t streamIndex) = 0;
    // None on success, else the reason.
    virtual std::optional<std::string> startStream(const std::string& uid, size_t streamIndex) = 0;
    virtual void stopStream(const std::string& uid, size_t streamIndex) = 0;
    // Looks for the camera again where the system does not announce it by itself (a device node
    // that has just become ours to open); waits for the device call it between their looks.
    virtual void lookAgain() {}
};

}  // namespace tavlin::platform
