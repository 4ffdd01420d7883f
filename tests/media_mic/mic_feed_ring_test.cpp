// The microphone's feed ring: packet rules, conversion to 48 kHz, backlog trims and the render side.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "TavlinMac/media/mic/mic_feed_ring.h"

namespace tavlin {
namespace {

constexpr float scale = 1.0f / 32768.0f;

std::vector<uint8_t> pcm(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s) & 0xff));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return bytes;
}

// `count` samples counting up from `first` (wrapping within 16 bits).
std::vector<uint8_t> ramp(size_t count, int first = 1) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = int16_t((first + int(i)) % 30000);
    return pcm(samples);
}

class MicFeedRingTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MicFeedRing ring{clock};

    std::vector<float> render(size_t frames) {
        std::vector<float> out(frames, -1.0f);
        ring.renderFeed(out.data(), frames);
        return out;
    }
};

TEST_F(MicFeedRingTest, PacketsAreCheckedAndConvertedTo48kHz) {
    struct Case {
        const char* name;
        size_t bytes;
        int32_t rate;
        uint64_t added;  // 0: dropped
    };
    const Case cases[] = {
        {"one byte", 1, 48000, 0},
        {"below the lowest rate", 200, 7999, 0},
        {"the lowest rate", 16, 8000, 48},
        {"the highest rate", 16, 96000, 4},
        {"above the highest rate", 200, 96001, 0},
        {"an odd byte is ignored", 961, 48000, 480},
        {"44.1 kHz", 960, 44100, 522},
        {"two samples at 96 kHz", 4, 96000, 1},
        {"one sample at 96 kHz", 2, 96000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicFeedRing fresh(clock);
        std::vector<uint8_t> payload(c.bytes, 0x10);
        fresh.ingestPCM(1, 1, c.rate, payload);
        const MicFeedRing::State s = fresh.state();
        EXPECT_EQ(s.writeIndex, c.added);
        EXPECT_EQ(s.hasStreamID, c.added != 0);
        // A dropped packet leaves even the arrival time alone.
        EXPECT_EQ(s.lastPacketUptimeNs, c.added ? uint64_t(clock->monotonic() * 1e9) : 0u);
    }
}

TEST_F(MicFeedRingTest, ResamplerInterpolatesUpAndAveragesDown) {
    // 16 kHz: step 1/3, linear between neighbours, the last input held.
    const std::vector<float> up = feedSamples(pcm({0, 300}), 16000);
    const std::vector<float> upExpected{0, 100, 200, 300, 300, 300};
    ASSERT_EQ(up.size(), upExpected.size());
    for (size_t i = 0; i < up.size(); ++i) EXPECT_NEAR(up[i], upExpected[i] * scale, 1e-6) << i;
    // 96 kHz: step 2, the means of pairs.
    const std::vector<float> down = feedSamples(pcm({100, 300, 500, 700}), 96000);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_NEAR(down[0], 200 * scale, 1e-7);
    EXPECT_NEAR(down[1], 600 * scale, 1e-7);
    // 88.2 kHz: step 1.8375, windows of two interpolated at the fraction.
    const std::vector<float> odd = feedSamples(pcm({0, 1000, 2000, 3000}), 88200);
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_NEAR(odd[0], 500 * scale, 1e-7);
    // Position 1.8375: between the windows at 1 (1500) and 2 (2500).
    EXPECT_NEAR(odd[1], (1500 + 1000 * 0.8375f) * scale, 1e-6);
    // 48 kHz is scaled only, negative samples included.
    EXPECT_EQ(feedSamples(pcm({-32768, 16384}), 48000), (std::vector<float>{-1.0f, 0.5f}));
}

TEST_F(MicFeedRingTest, SequencesOfAStreamMustGrowAndANewStreamStartsAfresh) {
    struct Case {
        const char* name;
        uint16_t firstStream;
        uint32_t firstSeq;
        uint16_t secondStream;
        uint32_t secondSeq;
        uint64_t writeIndex;  // after the second packet
    };
    const Case cases[] = {
        {"older", 1, 7, 1, 5, 100},
        {"repeated", 1, 7, 1, 7, 100},
        {"newer", 1, 7, 1, 8, 200},
        {"past the wrap", 1, 0xFFFFFFFF, 1, 2, 200},
        {"after a stored 0", 1, 0, 1, 0, 200},
        {"a new stream with a lower sequence", 1, 900, 2, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicFeedRing fresh(clock);
        fresh.ingestPCM(c.firstStream, c.firstSeq, 48000, ramp(100));
        fresh.ingestPCM(c.secondStream, c.secondSeq, 48000, ramp(100, 500));
        const MicFeedRing::State s = fresh.state();
        EXPECT_EQ(s.writeIndex, c.writeIndex);
        EXPECT_EQ(s.readIndex, 0u);
        EXPECT_EQ(s.activeStreamID, c.secondStream);
    }
}

TEST_F(MicFeedRingTest, BacklogAbove4800IsTrimmedTo1280) {
    ring.ingestPCM(1, 1, 48000, ramp(4700));
    ring.ingestPCM(1, 2, 48000, ramp(100));
    EXPECT_EQ(ring.state().readIndex, 0u);
    EXPECT_EQ(ring.state().writeIndex, 4800u);
    ring.ingestPCM(1, 3, 48000, ramp(1, 7000));
    EXPECT_EQ(ring.state().writeIndex, 4801u);
    EXPECT_EQ(ring.state().writeIndex - ring.state().readIndex, 1280u);
    // The newest samples stay: the last one played is the one just written.
    const std::vector<float> out = render(1280);
    EXPECT_EQ(out.back(), 7000 * scale);
}

TEST_F(MicFeedRingTest, APacketLargerThanTheRingKeepsItsNewestSamples) {
    ring.ingestPCM(1, 1, 48000, ramp(20000));
    const MicFeedRing::State s = ring.state();
    EXPECT_EQ(s.writeIndex, MicFeedRing::ringSize);
    EXPECT_EQ(s.writeIndex - s.readIndex, 1280u);
    const std::vector<float> out = render(1280);
    EXPECT_EQ(out.front(), float((1 + 20000 - 1280) % 30000) * scale);
    EXPECT_EQ(out.back(), float((20000) % 30000) * scale);
}

TEST_F(MicFeedRingTest, PlaybackWaitsForThePrefill) {
    ring.ingestPCM(1, 1, 48000, ramp(1279));
    EXPECT_EQ(render(256), std::vector<float>(256, 0.0f));
    EXPECT_TRUE(ring.state().prefilling);
    EXPECT_EQ(ring.state().readIndex, 0u);
    ring.ingestPCM(1, 2, 48000, ramp(1, 1280));
    const std::vector<float> out = render(256);
    EXPECT_EQ(out.front(), 1 * scale);
    EXPECT_EQ(out.back(), 256 * scale);
    EXPECT_FALSE(ring.state().prefilling);
}

TEST_F(MicFeedRingTest, AShortfallFadesOutWithin32Samples) {
    ring.ingestPCM(1, 1, 48000, ramp(1280));
    render(1180);
    const std::vector<float> out = render(512);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(out[i], float(1181 + i) * scale) << i;
    const float start = out[99];
    for (size_t k = 0; k < 32; ++k) EXPECT_FLOAT_EQ(out[100 + k], (1.0f - float(k + 1) / 32.0f) * start) << k;
    EXPECT_EQ(out[131], 0.0f);
    EXPECT_EQ(std::vector<float>(out.begin() + 132, out.end()), std::vector<float>(380, 0.0f));
    EXPECT_FALSE(ring.state().prefilling);
    EXPECT_EQ(ring.state().lastSample, 0.0f);
}

TEST_F(MicFeedRingTest, AnEmptyRingFadesFromTheLastFullRenderThenPrefillsAgain) {
    ring.ingestPCM(1, 1, 48000, ramp(1280));
    const float last = render(1280).back();
    const std::vector<float> out = render(64);
    for (size_t k = 0; k < 32; ++k) EXPECT_FLOAT_EQ(out[k], (1.0f - float(k + 1) / 32.0f) * last) << k;
    EXPECT_EQ(std::vector<float>(out.begin() + 32, out.end()), std::vector<float>(32, 0.0f));
    EXPECT_TRUE(ring.state().prefilling);
    // A fade shorter than 32 when the request is: 8 frames end at 0 too.
    ring.ingestPCM(1, 2, 48000, ramp(1279));
    EXPECT_EQ(render(8), std::vector<float>(8, 0.0f));
    ring.ingestPCM(1, 3, 48000, ramp(1, 9));
    EXPECT_EQ(render(8).front(), 1 * scale);
}

TEST_F(MicFeedRingTest, ResetEmptiesTheRingAndClearsTheArrivalOnlyWhenAsked) {
    ring.ingestPCM(4, 9, 48000, ramp(2000));
    const uint64_t arrival = ring.state().lastPacketUptimeNs;
    ASSERT_NE(arrival, 0u);
    ring.resetRing(false);
    MicFeedRing::State s = ring.state();
    EXPECT_EQ(s.writeIndex, 0u);
    EXPECT_EQ(s.readIndex, 0u);
    EXPECT_FALSE(s.hasStreamID);
    EXPECT_TRUE(s.prefilling);
    EXPECT_EQ(s.lastPacketUptimeNs, arrival);
    // The same stream and an older sequence count as a new stream now.
    ring.ingestPCM(4, 1, 48000, ramp(10));
    EXPECT_EQ(ring.state().writeIndex, 10u);
    ring.resetRing(true);
    EXPECT_EQ(ring.state().lastPacketUptimeNs, 0u);
}

TEST_F(MicFeedRingTest, AWriterAndAReaderShareTheRing) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<float> out(480);
        while (!done.load()) {
            ring.renderFeed(out.data(), out.size());
            for (float s : out) ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
        }
    });
    for (uint32_t seq = 1; seq <= 2000; ++seq) {
        ring.ingestPCM(uint16_t(seq / 500), seq, seq % 2 ? 48000 : 44100, ramp(480, int(seq)));
        if (seq % 100 == 0) ring.resetRing(seq % 200 == 0);
    }
    done.store(true);
    reader.join();
    const MicFeedRing::State s = ring.state();
    EXPECT_LE(s.readIndex, s.writeIndex);
}

}  // namespace
}  // namespace tavlin
