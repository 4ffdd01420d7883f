#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavlin::camhost {

// One opened video device node, reduced to what the loopback host asks of it. Tests put a regular
// file or a FIFO behind it.
class VideoNode {
  public:
    enum class WriteResult { written, wouldBlock, failed };

    virtual ~VideoNode() = default;
    // The driver name QUERYCAP reports; none when the node is no video device.
    virtual std::optional<std::string> driver() = 0;
    // Sets the output format: planar 4:2:0 (YU12) at the size, progressive.
    virtual bool setOutputFormat(int width, int height) = 0;
    // One whole frame; never blocks.
    virtual WriteResult write(const uint8_t* data, size_t size) = 0;
    // Follows the driver's count of reading clients where it reports one (v4l2loopback 0.13 and
    // later); false when it does not. `onCount` runs on a thread of the node's own.
    virtual bool watchClientUsage(std::function<void(uint32_t count)> onCount) = 0;
};

// Opens nodes by path; none when the path cannot be opened for writing.
class VideoNodeOpener {
  public:
    virtual ~VideoNodeOpener() = default;
    virtual std::unique_ptr<VideoNode> open(const std::string& path) = 0;
};

// Real device nodes: open(2) without blocking, ioctl(2) for the driver's answers, write(2) for frames.
class DeviceNodeOpener final : public VideoNodeOpener {
  public:
    std::unique_ptr<VideoNode> open(const std::string& path) override;
};

}  // namespace tavlin::camhost
