#include "kit/replay_window.h"

namespace tavlin {

bool ReplayWindow::wouldAccept(uint64_t seq) const {
    if (!initialized || seq > highestSeq) return true;
    const uint64_t behind = highestSeq - seq;
    return behind < windowSize && (bitmap & (uint64_t{1} << behind)) == 0;
}

bool ReplayWindow::accept(uint64_t seq) {
    if (!initialized) {
        initialized = true;
        highestSeq = seq;
        bitmap = 1;
        return true;
    }
    if (seq <= highestSeq) {
        if (!wouldAccept(seq)) return false;
        bitmap |= uint64_t{1} << (highestSeq - seq);
        return true;
    }
    const uint64_t ahead = seq - highestSeq;
    bitmap = ahead >= windowSize ? 1 : (bitmap << ahead) | 1;
    highestSeq = seq;
    return true;
}

}  // namespace tavlin
