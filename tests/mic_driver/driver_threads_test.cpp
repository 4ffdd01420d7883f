// The driver's shared state under the threads that enter it at once: control threads starting and
// stopping devices beside IO threads reading zero time stamps, and the feed's writer beside the
// microphone's reader. These run under the thread sanitizer's tree too.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "mic-driver/corvane_mic.h"
#include "tests/support/mic_host/simulated_audio_host.h"

namespace tavlin::test {
namespace {

using namespace tavlin::hal;

class DriverThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetDriverState();
        ASSERT_TRUE(host.load());
        ASSERT_EQ(host.initialize(), 0);
    }
    void TearDown() override { resetDriverState(); }

    SimulatedAudioHost host{CorvaneMicPlugInFactory};
};

TEST_F(DriverThreadsTest, ZeroTimeStampsStayConsistentWhileDevicesStartAndStop) {
    std::atomic<bool> done{false};
    std::atomic<long> torn{0};
    std::thread control([&] {
        for (int i = 0; i < 2000; ++i) {
            host.startIO(2);
            host.stopIO(2);
        }
        done.store(true);
    });
    UInt64 lastSeed = 0;
    while (!done.load()) {
        Float64 sampleTime = -1;
        UInt64 hostTime = 0;
        UInt64 seed = 0;
        ASSERT_EQ(host.calls().GetZeroTimeStamp(host.driver(), 2, 0, &sampleTime, &hostTime, &seed), 0);
        // A stamp is whole periods from a start, the seed never goes back.
        if (std::fmod(sampleTime, 16384.0) != 0 || seed < lastSeed || seed == 0) torn.fetch_add(1);
        lastSeed = seed;
    }
    control.join();
    EXPECT_EQ(torn.load(), 0);
    Float64 sampleTime = 0;
    UInt64 hostTime = 0;
    UInt64 seed = 0;
    host.calls().GetZeroTimeStamp(host.driver(), 2, 0, &sampleTime, &hostTime, &seed);
    EXPECT_EQ(seed, 2001u) << "one re-anchoring per start from 0 clients";
}

TEST_F(DriverThreadsTest, WriterAndReaderShareTheRing) {
    ASSERT_EQ(host.startIO(6), 0);
    ASSERT_EQ(host.startIO(2), 0);
    // The writer counts up from 1. The reader gets that count in order, or a fade below the last
    // sample it got, or silence; never anything the writer did not write.
    float next = 1.0f;
    std::vector<float> recorded;
    std::mutex recordedMutex;
    {
        PacedIOThread feed(480, [&](std::span<float> buffer) {
            for (float& sample : buffer) sample = next++;
            host.writeMix(6, buffer);
        });
        PacedIOThread mic(512, [&](std::span<float> buffer) {
            host.readInput(2, buffer);
            std::lock_guard lock(recordedMutex);
            recorded.insert(recorded.end(), buffer.begin(), buffer.end());
        });
        ASSERT_TRUE(feed.waitForCycles(30, std::chrono::seconds(60)));
        ASSERT_TRUE(mic.waitForCycles(30, std::chrono::seconds(60)));
    }
    std::lock_guard lock(recordedMutex);
    float last = 0;
    size_t counted = 0;
    for (float sample : recorded) {
        ASSERT_GE(sample, 0.0f);
        ASSERT_LT(sample, next);
        if (sample <= last) continue;
        ASSERT_EQ(sample, std::floor(sample)) << "above the last sample only new audio";
        last = sample;
        ++counted;
    }
    EXPECT_GT(counted, 0u);
}

}  // namespace
}  // namespace tavlin::test
