#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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

    XSelectionOwner(std::vector<Offer> offers, int64_t chunkBytes);
    ~XSelectionOwner();
    XSelectionOwner(const XSelectionOwner&) = delete;
    XSelectionOwner& operator=(const XSelectionOwner&) = delete;

    // Whether it became the owner.
    bool owns() const { return owns_; }
    int64_t bytesSent() const { return sent_.load(); }

    // The bytes of an offer, as a reader should reassemble them.
    static std::string bytesOf(const Offer& offer);

  private:
    struct Impl;
    void run();

    std::unique_ptr<Impl> impl_;
    bool owns_ = false;
    std::atomic<int64_t> sent_{0};
    int stopFD_ = -1;
    std::thread thread_;
};

}  // namespace tavlin
