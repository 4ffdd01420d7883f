// A host clock the test moves by hand, put in the place of the monotonic clock while it lives.
#pragma once

#include <atomic>
#include <cstdint>

#include "mic-driver/host/plugin_interface.h"

namespace tavlin::test {

class FakeHostClock {
  public:
    // Starts at `ticks` (0 is a valid time but the driver reads it as "none", so tests start later).
    explicit FakeHostClock(uint64_t ticks = 1000000000, uint32_t numer = 1, uint32_t denom = 1);
    ~FakeHostClock();
    FakeHostClock(const FakeHostClock&) = delete;
    FakeHostClock& operator=(const FakeHostClock&) = delete;

    uint64_t now() const { return ticks_.load(); }
    void set(uint64_t ticks) { ticks_.store(ticks); }
    void advance(uint64_t ticks) { ticks_.fetch_add(ticks); }
    // Nanoseconds of the 1/1 timebase, as the driver's ticks per frame see them.
    void advanceFrames(uint64_t frames) { advance(frames * 1000000000ull / 48000); }

  private:
    static uint64_t absoluteTime();
    static void timebase(uint32_t* numer, uint32_t* denom);

    static std::atomic<uint64_t> ticks_;
    static std::atomic<uint32_t> numer_;
    static std::atomic<uint32_t> denom_;
    hal::HostClock previous_;
};

}  // namespace tavlin::test
