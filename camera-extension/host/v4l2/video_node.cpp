#include "camera-extension/host/v4l2/video_node.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/owned_descriptor.h"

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
    explicit DeviceNode(OwnedDescriptor fd) : fd_(std::move(fd)) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) == 0) {
            stopRead_.reset(pipeFds[0]);
            stopWrite_.reset(pipeFds[1]);
        }
    }
    ~DeviceNode() override {
        if (watcher_.joinable()) {
            const char byte = 0;
            [[maybe_unused]] auto written = ::write(stopWrite_.get(), &byte, 1);
            watcher_.join();
        }
    }

    std::optional<std::string> driver() override {
        v4l2_capability capability{};
        if (ioctlRetrying(fd_.get(), VIDIOC_QUERYCAP, &capability) != 0) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(capability.driver),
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
        if (watcher_.joinable() || !stopRead_) return false;
        v4l2_event_subscription subscription{};
        subscription.type = clientUsageEvent;
        subscription.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
        if (ioctlRetrying(fd_.get(), VIDIOC_SUBSCRIBE_EVENT, &subscription) != 0) return false;
        watcher_ = std::thread([this, onCount = std::move(onCount)] {
            while (true) {
                pollfd fds[2] = {{fd_.get(), POLLPRI, 0}, {stopRead_.get(), POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (fds[1].revents) return;
                if (!(fds[0].revents & POLLPRI)) {
                    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
                    continue;
                }
                v4l2_event event{};
                while (ioctlRetrying(fd_.get(), VIDIOC_DQEVENT, &event) == 0) {
                    if (event.type != clientUsageEvent) continue;
                    uint32_t count = 0;
                    std::memcpy(&count, event.u.data, sizeof count);
                    onCount(count);
                }
            }
        });
        return true;
    }

  private:
    OwnedDescriptor fd_;
    OwnedDescriptor stopRead_;
    OwnedDescriptor stopWrite_;
    std::thread watcher_;
};

}  // namespace

std::unique_ptr<VideoNode> DeviceNodeOpener::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<DeviceNode>(OwnedDescriptor(fd));
}

}  // namespace tavlin::camhost
