#include "tests/support/mic_host/fake_host_clock.h"

namespace tavlin::test {

std::atomic<uint64_t> FakeHostClock::ticks_{0};
std::atomic<uint32_t> FakeHostClock::numer_{1};
std::atomic<uint32_t> FakeHostClock::denom_{1};

FakeHostClock::FakeHostClock(uint64_t ticks, uint32_t numer, uint32_t denom) : previous_(hal::gHostClock) {
    ticks_.store(ticks);
    numer_.store(numer);
    denom_.store(denom);
    hal::gHostClock = hal::HostClock{absoluteTime, timebase};
}

FakeHostClock::~FakeHostClock() {
    hal::gHostClock = previous_;
}

uint64_t FakeHostClock::absoluteTime() {
    return ticks_.load();
}

void FakeHostClock::timebase(uint32_t* numer, uint32_t* denom) {
    *numer = numer_.load();
    *denom = denom_.load();
}

}  // namespace tavlin::test
