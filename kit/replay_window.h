#pragma once

#include <cstdint>

namespace tavlin {

// Anti-replay state of one peer in one direction: the highest sequence number accepted and a
// bitmap of the 64 numbers up to it (bit i: highestSeq - i was accepted). A plain value; its
// owner serialises wouldAccept, the opening of the frame and accept.
struct ReplayWindow {
    static constexpr uint64_t windowSize = 64;

    bool initialized = false;
    uint64_t highestSeq = 0;
    uint64_t bitmap = 0;

    // True and the number recorded, or false and the window unchanged.
    bool accept(uint64_t seq);
    // What accept would answer, without changing anything.
    bool wouldAccept(uint64_t seq) const;
    void reset() { *this = ReplayWindow{}; }

    bool operator==(const ReplayWindow&) const = default;
};

}  // namespace tavlin
