#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlin {

// A plain X client that owns the CLIPBOARD selection, on a connection and a thread of its own, and
// serves it by the ICCCM rules: TARGETS, and each offer either whole in one property or, when it is
// larger than the chunk size, by INCR in chunks. The bytes of an offer are made as they are sent,
// so an offer may be far larger than the test would want to hold, and every byte sent is counted.
class XSelectionOwner {
  public:
    struct Offer {
        std::string target;
        int64_t size = 0;
        // The n-th byte is fill + n (mod 256), so that a reassembled transfer shows its order.
        unsigned char fill = 'a';
    };

    // How the owner answers, changeable while it runs.
    enum class Answering {
        everything,
        // No request is answered, not even TARGETS.
        nothing,
        // TARGETS is answered; a transfer by INCR stops after its first chunk, a smaller one is not
        // answered at all.
        targetsOnly,
    };

    XSelectionOwner(std::vector<Offer> offers, int64_t chunkBytes);
    ~XSelectionOwner();
    XSelectionOwner(const XSelectionOwner&) = delete;
    XSelectionOwner& operator=(const XSelectionOwner&) = delete;

    // Whether it became the owner.
    bool owns() const { return owns_; }
    int64_t bytesSent() const { return sent_.load(); }
    void setAnswering(Answering answering) { answering_.store(answering); }
    // The conversions asked of it for this target ("TARGETS" or an offer's), answered or not.
    int conversions(const std::string& target) const;

    // The bytes of an offer, as a reader should reassemble them.
    static std::string bytesOf(const Offer& offer);

  private:
    struct Impl;
    void run();

    std::unique_ptr<Impl> impl_;
    bool owns_ = false;
    std::atomic<int64_t> sent_{0};
    std::atomic<Answering> answering_{Answering::everything};
    mutable std::mutex countsLock_;
    std::map<std::string, int> conversions_;
    int stopFD_ = -1;
    std::thread thread_;
};

}  // namespace tavlin
