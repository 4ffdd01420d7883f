#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tavlin {

// Waits until the condition holds, looking again whenever another thread may have moved it. The
// bound only keeps a lost event from hanging the test; it is generous so a loaded machine passes.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace tavlin
