// The device clocks, the ring and the two IO operations on the fake host clock.
#include <gtest/gtest.h>

#include <vector>

#include "mic-driver/driver_state.h"
#include "tests/mic_driver/driver_test_fixture.h"

namespace tavlin::test {
namespace {

class IOTest : public DriverTest {
  protected:
    // `count` samples counting up from `first` / 1024.
    static std::vector<float> ramp(size_t count, size_t first = 1) {
        std::vector<float> samples(count);
        for (size_t i = 0; i < count; ++i) samples[i] = float(first + i) / 1024.0f;
        return samples;
    }
    void write(std::vector<float> samples) { host->writeMix(6, samples); }
    std::vector<float> read(size_t frames) {
        std::vector<float> samples(frames, 99.0f);
        host->readInput(2, samples);
        return samples;
    }
    // The fade from `from` over `length` samples, then zeros up to `count`.
    static std::vector<float> fade(float from, size_t length, size_t count) {
        std::vector<float> samples(count, 0.0f);
        for (size_t k = 0; k < length; ++k) samples[k] = (1.0f - float(k + 1) / float(length)) * from;
        return samples;
    }
    static std::vector<float> slice(const std::vector<float>& v, size_t from, size_t count) {
        return {v.begin() + long(from), v.begin() + long(from + count)};
    }
    uint64_t backlog() const { return corvane_mic::gRingWritePos.load() - corvane_mic::gRingReadPos.load(); }
};

TEST_F(IOTest, ReadBeforeAnyWriteIsSilentAndKeepsTheResync) {
    host->startIO(2);
    EXPECT_EQ(read(512), std::vector<float>(512, 0.0f));
    EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 1u);
    EXPECT_EQ(corvane_mic::gRingReadPos.load(), 0u);
}

TEST_F(IOTest, FirstReadReanchorsAppliesTheGainAndFadesTheShortfall) {
    host->set(4, fourCC("lcsv"), 0.5f);
    host->startIO(6);
    host->startIO(2);
    const auto written = ramp(480);
    write(written);
    clock->advanceFrames(100);
    const auto out = read(512);
    for (size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], written[i] * 0.5f) << i;
    EXPECT_EQ(slice(out, 480, 32), fade(written[479] * 0.5f, 32, 32));
    EXPECT_EQ(out[511], 0.0f);
    EXPECT_EQ(corvane_mic::gRingReadPos.load(), 480u);
    EXPECT_EQ(corvane_mic::gLastOutputSample, 0.0f);
    EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 0u) << "a shortfall asks for no re-anchor";
}

TEST_F(IOTest, ABacklogAboveTheLagLimitSnapsBack) {
    host->startIO(6);
    host->startIO(2);
    write(ramp(512));
    read(512);
    ASSERT_EQ(backlog(), 0u);
    // 6000 buffered with n = 512: above the lag limit of 4352.
    for (size_t i = 0; i < 12; ++i) write(ramp(500, 513 + i * 500));
    ASSERT_EQ(backlog(), 6000u);
    const auto out = read(512);
    // 1472 kept, the oldest 512 of them returned.
    const uint64_t kept = corvane_mic::gRingWritePos.load() - 1472;
    EXPECT_EQ(out, ramp(512, size_t(kept) + 1));
    EXPECT_EQ(backlog(), 960u);
}

TEST_F(IOTest, ABacklogWithinTheLagLimitIsKept) {
    host->startIO(6);
    host->startIO(2);
    write(ramp(512));
    read(512);
    write(ramp(4352, 513));
    EXPECT_EQ(read(512), ramp(512, 513));
    EXPECT_EQ(backlog(), 4352u - 512u);
}

TEST_F(IOTest, MutedReadsAreSilentButAdvance) {
    host->startIO(6);
    host->startIO(2);
    host->set(5, fourCC("bcvl"), UInt32(1));
    write(ramp(512));
    EXPECT_EQ(read(256), std::vector<float>(256, 0.0f));
    EXPECT_EQ(corvane_mic::gRingReadPos.load(), 256u);
    host->set(5, fourCC("bcvl"), UInt32(0));
    EXPECT_EQ(read(256), ramp(256, 257));
}

TEST_F(IOTest, FeedStopFadesToExactlyZero) {
    host->startIO(6);
    host->startIO(2);
    write(std::vector<float>(512, 0.8f));
    ASSERT_EQ(read(512), std::vector<float>(512, 0.8f));
    host->stopIO(6);
    EXPECT_EQ(corvane_mic::gLastFeedHostTime.load(), 0u);
    const auto out = read(512);
    EXPECT_EQ(out, fade(0.8f, 32, 512));
    EXPECT_EQ(out[31], 0.0f);
    EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 1u);
    EXPECT_EQ(read(512), std::vector<float>(512, 0.0f));
}

TEST_F(IOTest, StaleFeedFadesLikeAStopAndTheNextFreshReadReanchors) {
    host->startIO(6);
    host->startIO(2);
    write(ramp(512));
    read(500);
    clock->advance(250000001);
    EXPECT_EQ(read(16), fade(ramp(500)[499], 16, 16)) << "short buffers fade over their own length";
    EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 1u);
    EXPECT_EQ(corvane_mic::gRingReadPos.load(), 500u);
    write(ramp(512, 513));
    // Re-anchored to at most n + 960 behind the writer, within the feed session (which began at 0).
    EXPECT_EQ(read(512), ramp(512, 1));
    EXPECT_EQ(backlog(), 512u);
}

TEST_F(IOTest, FreshnessCountsNanosecondsThroughTheTimebase) {
    FakeHostClock ticks(1000000000ull, 125, 3);
    ASSERT_EQ(host->initialize(), 0);
    host->startIO(6);
    host->startIO(2);
    write(ramp(64));
    ticks.advance(6000000);  // 6,000,000 × 125 / 3 = 250 ms exactly: still fresh
    EXPECT_EQ(read(64), ramp(64));
    write(ramp(64, 65));
    ticks.advance(6000001);
    EXPECT_EQ(read(64), fade(ramp(64)[63], 32, 64));
}

TEST_F(IOTest, ACaughtUpReaderFadesAndKeepsItsPosition) {
    host->startIO(6);
    host->startIO(2);
    write(ramp(512));
    ASSERT_EQ(read(512), ramp(512));
    const auto out = read(128);
    EXPECT_EQ(out, fade(ramp(512)[511], 32, 128));
    EXPECT_EQ(corvane_mic::gRingReadPos.load(), 512u);
    EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 0u);
}

TEST_F(IOTest, ANewFeedSessionNeverPlaysTheOldOne) {
    host->startIO(6);
    host->startIO(2);
    write(ramp(1000));
    host->stopIO(6);
    host->startIO(6);
    EXPECT_EQ(corvane_mic::gFeedSessionStartPos.load(), 1000u);
    write(ramp(200, 2001));
    const auto out = read(512);
    EXPECT_EQ(slice(out, 0, 200), ramp(200, 2001));
    EXPECT_EQ(slice(out, 200, 312), fade(ramp(200, 2001)[199], 32, 312));
}

TEST_F(IOTest, PositionsPastTwoToThe32ndKeepWorking) {
    constexpr uint64_t start = (uint64_t(1) << 32) - 300;
    corvane_mic::gRingWritePos.store(start);
    corvane_mic::gRingReadPos.store(start);
    host->startIO(6);
    host->startIO(2);
    EXPECT_EQ(corvane_mic::gFeedSessionStartPos.load(), start);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const auto samples = ramp(512, size_t(round) * 512 + 1);
        write(samples);
        EXPECT_EQ(read(512), samples);
    }
    EXPECT_EQ(corvane_mic::gRingReadPos.load(), start + 2048);
    EXPECT_GT(corvane_mic::gRingReadPos.load(), uint64_t(1) << 32);
}

TEST_F(IOTest, WritesLongerThanTheRingKeepTheNewest) {
    host->startIO(6);
    host->startIO(2);
    write(ramp(40000));
    EXPECT_EQ(corvane_mic::gRingWritePos.load(), 40000u);
    for (size_t i = 0; i < corvane_mic::kRingSize; ++i) {
        const uint64_t position = 40000 - corvane_mic::kRingSize + i;
        ASSERT_EQ(corvane_mic::gRingSamples[position & corvane_mic::kRingMask],
                  float(position + 1) / 1024.0f);
    }
}

TEST_F(IOTest, ZeroTimeStampsFollowTheAnchor) {
    const auto stamp = [&](AudioObjectID device) {
        struct {
            OSStatus status;
            Float64 sampleTime;
            UInt64 hostTime;
            UInt64 seed;
        } s{};
        s.status =
            host->calls().GetZeroTimeStamp(host->driver(), device, 0, &s.sampleTime, &s.hostTime, &s.seed);
        return s;
    };
    const auto never = stamp(2);
    EXPECT_EQ(never.status, 0);
    EXPECT_EQ(never.sampleTime, 0.0);
    EXPECT_EQ(never.hostTime, clock->now());
    EXPECT_EQ(never.seed, 1u);

    const uint64_t anchor = clock->now();
    host->startIO(2);
    const double period = 16384 * 1e9 / 48000;
    clock->advance(uint64_t(period * 2.5));
    const auto running = stamp(2);
    EXPECT_EQ(running.sampleTime, 32768.0);
    EXPECT_EQ(running.hostTime, anchor + uint64_t(period * 2));
    EXPECT_EQ(running.seed, 2u);
    EXPECT_EQ(stamp(6).seed, 1u) << "each device has its own clock";

    // A second client does not re-anchor; a start from 0 clients does.
    host->startIO(2);
    EXPECT_EQ(stamp(2).seed, 2u);
    host->stopIO(2);
    host->stopIO(2);
    EXPECT_EQ(stamp(2).sampleTime, 32768.0) << "the anchor stays after the last stop";
    host->startIO(2);
    const auto restarted = stamp(2);
    EXPECT_EQ(restarted.seed, 3u);
    EXPECT_EQ(restarted.sampleTime, 0.0);
    EXPECT_EQ(restarted.hostTime, clock->now());

    Float64 sampleTime = 0;
    UInt64 hostTime = 0;
    UInt64 seed = 0;
    EXPECT_EQ(host->calls().GetZeroTimeStamp(host->driver(), 9, 0, &sampleTime, &hostTime, &seed),
              kAudioHardwareBadObjectError);
}

TEST_F(IOTest, ClientsAreCounted) {
    EXPECT_EQ(host->startIO(6), 0);
    EXPECT_EQ(host->startIO(6), 0);
    write(ramp(64));
    EXPECT_EQ(host->stopIO(6), 0);
    EXPECT_EQ(host->value<UInt32>(6, fourCC("goin")), 1u);
    EXPECT_EQ(corvane_mic::gLastFeedHostTime.load(), clock->now()) << "not the last stop";
    EXPECT_EQ(host->stopIO(6), 0);
    EXPECT_EQ(host->value<UInt32>(6, fourCC("goin")), 0u);
    EXPECT_EQ(corvane_mic::gLastFeedHostTime.load(), 0u);
    EXPECT_EQ(host->calls().StopIO(host->driver(), 6, 0), 0);
    EXPECT_EQ(corvane_mic::gFeedClock.runningClients.load(), 0u);
    EXPECT_EQ(host->calls().StartIO(host->driver(), 3, 0), kAudioHardwareBadObjectError);
    EXPECT_EQ(host->calls().StopIO(host->driver(), 0, 0), kAudioHardwareBadObjectError);
}

TEST_F(IOTest, StartsAskForAResync) {
    for (AudioObjectID device : {2u, 6u}) {
        SCOPED_TRACE(device);
        corvane_mic::gMicNeedsResync.store(0);
        host->startIO(device);
        EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 1u);
        corvane_mic::gMicNeedsResync.store(0);
        host->startIO(device);
        EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 0u) << "only a start from 0 clients";
    }
}

TEST_F(IOTest, OnlyTheTwoOperationsRunInPlace) {
    const struct {
        AudioObjectID device;
        UInt32 operation;
        bool willDo;
    } cases[] = {{2, kAudioServerPlugInIOOperationReadInput, true},
                 {6, kAudioServerPlugInIOOperationWriteMix, true},
                 {2, kAudioServerPlugInIOOperationWriteMix, false},
                 {6, kAudioServerPlugInIOOperationReadInput, false},
                 {6, fourCC("mixo"), false},
                 {3, kAudioServerPlugInIOOperationReadInput, false}};
    for (const auto& c : cases) {
        Boolean willDo = 7;
        Boolean inPlace = 7;
        EXPECT_EQ(
            host->calls().WillDoIOOperation(host->driver(), c.device, 0, c.operation, &willDo, &inPlace), 0);
        EXPECT_EQ(bool(willDo), c.willDo);
        EXPECT_EQ(inPlace, 1);
    }
    // Nothing happens without a buffer or frames, or for the wrong device.
    float sample = 1.0f;
    const auto& calls = host->calls();
    EXPECT_EQ(calls.DoIOOperation(host->driver(), 6, 7, 0, kAudioServerPlugInIOOperationWriteMix, 0, nullptr,
                                  &sample, nullptr),
              0);
    EXPECT_EQ(calls.DoIOOperation(host->driver(), 6, 7, 0, kAudioServerPlugInIOOperationWriteMix, 16, nullptr,
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(calls.DoIOOperation(host->driver(), 2, 3, 0, kAudioServerPlugInIOOperationWriteMix, 1, nullptr,
                                  &sample, nullptr),
              0);
    EXPECT_EQ(corvane_mic::gRingWritePos.load(), 0u);
    EXPECT_EQ(sample, 1.0f);
}

}  // namespace
}  // namespace tavlin::test
