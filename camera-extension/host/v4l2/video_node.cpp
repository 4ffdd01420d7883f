#include "camera-extension/host/v4l2/video_node.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/owned_descriptor.h"
#include "camera-extension/host/v4l2/descriptor_watch.h"

namespace tavlin::camhost {

namespace {

// The loopback driver's private event with the number of reading clients (its header's values).
constexpr uint32_t clientUsageEvent = V4L2_EVENT_PRIVATE_START + 0x08E00000 + 1;

int ioctlRetrying(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

class DeviceNode final : public VideoNode {
  public:
    explicit DeviceNode(OwnedDescriptor fd) : fd_(std::move(fd)) {}
    ~DeviceNode() override { watch_.stop(); }

    std::optional<std::string> driver() override {
        v4l2_capability capability{};
        if (ioctlRetrying(fd_.get(), VIDIOC_QUERYCAP, &capability) != 0) return std::nullopt;
        return std::string(
            reinterpret_cast<const char*>(capability.driver),
            strnlen(reinterpret_cast<const char*>(capability.driver), sizeof capability.driver));
    }

    bool setOutputFormat(int width, int height) override {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        format.fmt.pix.width = uint32_t(width);
        format.fmt.pix.height = uint32_t(height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        format.fmt.pix.bytesperline = uint32_t(width);
        format.fmt.pix.sizeimage = uint32_t(width * height * 3 / 2);
        format.fmt.pix.colorspace = V4L2_COLORSPACE_REC709;
        return ioctlRetrying(fd_.get(), VIDIOC_S_FMT, &format) == 0;
    }

    WriteResult write(const uint8_t* data, size_t size) override {
        ssize_t written;
        do {
            written = ::write(fd_.get(), data, size);
        } while (written < 0 && errno == EINTR);
        if (written < 0) return errno == EAGAIN ? WriteResult::wouldBlock : WriteResult::failed;
        // The driver takes a frame whole or not at all; a node that took part of one (a pipe) is full.
        return size_t(written) == size ? WriteResult::written : WriteResult::wouldBlock;
    }

    bool watchClientUsage(std::function<void(uint32_t)> onCount) override {
        if (watch_.running()) return false;
        v4l2_event_subscription subscription{};
        subscription.type = clientUsageEvent;
        subscription.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
        if (ioctlRetrying(fd_.get(), VIDIOC_SUBSCRIBE_EVENT, &subscription) != 0) return false;
        // The driver's events arrive as priority data on the node.
        return watch_.start(fd_.get(), POLLPRI, [this, onCount = std::move(onCount)] {
            v4l2_event event{};
            while (ioctlRetrying(fd_.get(), VIDIOC_DQEVENT, &event) == 0) {
                if (event.type != clientUsageEvent) continue;
                uint32_t count = 0;
                std::memcpy(&count, event.u.data, sizeof count);
                onCount(count);
            }
            return true;
        });
    }

  private:
    OwnedDescriptor fd_;
    DescriptorWatch watch_;
};

}  // namespace

std::unique_ptr<VideoNode> DeviceNodeOpener::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<DeviceNode>(OwnedDescriptor(fd));
}

}  // namespace tavlin::camhost
