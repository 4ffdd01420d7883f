#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/memory_pasteboard.h"

namespace tavlin {

// A clipboard that records what is done to it ("WRITE image/png image/tiff", "CLEAR", "READ text/plain"),
// can refuse writes, and can pretend to belong to a GUI thread so that the service's hop is used.
class FakePasteboard final : public MemoryPasteboard {
  public:
    explicit FakePasteboard(bool onCallerThread = true) : onCallerThread_(onCallerThread) {}

    bool runsOnCallerThread() const override { return onCallerThread_; }
    std::optional<std::string> data(std::string_view type) override;
    bool write(const PasteboardItem& item) override;
    int64_t clear() override;

    // Writes after this are refused and change nothing; while `refusedTypes` is not empty only
    // writes that carry one of them are.
    void refuseWrites(bool refuse, std::vector<std::string> refusedTypes = {});
    // Runs on every write before it takes effect.
    void onWrite(std::function<void()> hook);

    std::vector<std::string> operations();
    // The writes only.
    std::vector<std::string> writes();

  private:
    void record(std::string operation);

    bool onCallerThread_;
    std::mutex mutex_;
    std::vector<std::string> operations_;
    bool refuse_ = false;
    std::vector<std::string> refusedTypes_;
    std::function<void()> onWrite_;
};

}  // namespace tavlin
