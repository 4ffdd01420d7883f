#include "tests/support/camera/fake_loopback_node.h"

namespace tavlin {

namespace {

class FakeLoopbackNode final : public camhost::VideoNode {
  public:
    FakeLoopbackNode(std::unique_ptr<camhost::VideoNode> inner, std::string driver, bool reportsUsage,
                     std::shared_ptr<FakeNodeLog> log)
        : inner_(std::move(inner)),
          driver_(std::move(driver)),
          reportsUsage_(reportsUsage),
          log_(std::move(log)) {}

    std::optional<std::string> driver() override { return driver_; }
    bool setOutputFormat(int width, int height) override {
        std::lock_guard lock(log_->mutex);
        log_->width = width;
        log_->height = height;
        return true;
    }
    WriteResult write(const uint8_t* data, size_t size) override { return inner_->write(data, size); }
    bool watchClientUsage(std::function<void(uint32_t)> onCount) override {
        if (!reportsUsage_) return false;
        std::lock_guard lock(log_->mutex);
        log_->usage = std::move(onCount);
        return true;
    }

  private:
    std::unique_ptr<camhost::VideoNode> inner_;
    std::string driver_;
    bool reportsUsage_;
    std::shared_ptr<FakeNodeLog> log_;
};

}  // namespace

std::unique_ptr<camhost::VideoNode> FakeLoopbackOpener::open(const std::string& path) {
    auto inner = camhost::DeviceNodeOpener().open(path);
    if (!inner) return nullptr;
    return std::make_unique<FakeLoopbackNode>(std::move(inner), driver_, reportsUsage_, log_);
}

}  // namespace tavlin
