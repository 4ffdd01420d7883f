#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera-extension/host/v4l2/video_node.h"

namespace tavlin {

// What the fake nodes were told, shared with the test.
struct FakeNodeLog {
    std::mutex mutex;
    int width = 0;
    int height = 0;
    std::function<void(uint32_t)> usage;

    // Delivers a client-usage count as the driver would.
    void emitUsage(uint32_t count) {
        std::function<void(uint32_t)> target;
        {
            std::lock_guard lock(mutex);
            target = usage;
        }
        if (target) target(count);
    }
};

// Opens a regular file or FIFO as a loopback node: writes really go to it; the driver's answers and
// its client-usage events are scripted.
class FakeLoopbackOpener final : public camhost::VideoNodeOpener {
  public:
    explicit FakeLoopbackOpener(std::string driver = "v4l2 loopback", bool reportsUsage = false)
        : driver_(std::move(driver)), reportsUsage_(reportsUsage) {}
    std::unique_ptr<camhost::VideoNode> open(const std::string& path) override;
    const std::shared_ptr<FakeNodeLog>& log() const { return log_; }

  private:
    std::string driver_;
    bool reportsUsage_;
    std::shared_ptr<FakeNodeLog> log_ = std::make_shared<FakeNodeLog>();
};

}  // namespace tavlin
