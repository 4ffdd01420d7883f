#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/memory_pasteboard.h"

namespace tavlin {

// A clipboard that records what is done to it ("WRITE image/png image/tiff", "CLEAR", "READ text/plain"),
// counts the bytes its reads hand out, can refuse writes, and can pretend to belong to a GUI thread so
// that the service's hop is used.
class FakePasteboard final : public MemoryPasteboard {
  public:
    explicit FakePasteboard(bool onCallerThread = true) : onCallerThread_(onCallerThread) {}

    bool runsOnCallerThread() const override { return onCallerThread_; }
    std::optional<std::vector<std::string>> types() override;
    std::optional<int64_t> knownSize(std::string_view type) override;
    PasteboardData read(std::string_view type, int64_t maxBytes) override;
    bool write(const PasteboardItem& item) override;
    int64_t clear() override;

    void setForeignContent(PasteboardItem item);
    // Another program offers one representation of `size` bytes, as an X selection owner does: its
    // size is learnt only by asking for it, and its bytes are made only when a read takes them.
    void setOfferedByAnotherProgram(std::string type, int64_t size);
    // While set, the owner does not answer: the list of types and every read fail.
    void setUnanswered(bool unanswered);
    // What the reads handed out so far, in bytes.
    int64_t bytesHandedOut();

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
    std::optional<std::pair<std::string, int64_t>> offered_;
    int64_t handedOut_ = 0;
    bool unanswered_ = false;
};

}  // namespace tavlin
