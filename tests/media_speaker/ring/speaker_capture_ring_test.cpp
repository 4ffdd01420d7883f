// The capture ring: layouts converted to stereo float, the full ring, commits across a reset, and a capture
// thread and a drain sharing it.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "TavlinMac/media/speaker/speaker_capture_ring.h"

namespace tavlin {
namespace {

std::vector<uint8_t> bytesOf(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return {p, p + size};
}

struct ConversionCase {
    const char* name;
    AudioStreamDescription description;
    std::vector<std::vector<uint8_t>> buffers;
    uint32_t channels;  // of the first buffer
    std::vector<float> expected;  // interleaved stereo
};

std::vector<uint8_t> floats(std::initializer_list<float> values) {
    std::vector<float> v(values);
    return bytesOf(v.data(), v.size() * 4);
}

AudioStreamDescription pcm(bool isFloat, uint32_t bits, uint32_t bytesPerFrame, uint32_t channels,
                           bool nonInterleaved = false, bool bigEndian = false, bool alignedHigh = false) {
    AudioStreamDescription d;
    d.sampleRate = 48000;
    d.formatID = 1;
    d.isFloat = isFloat;
    d.bitsPerChannel = bits;
    d.bytesPerFrame = bytesPerFrame;
    d.channelsPerFrame = channels;
    d.isNonInterleaved = nonInterleaved;
    d.isBigEndian = bigEndian;
    d.isAlignedHigh = alignedHigh;
    return d;
}

std::vector<ConversionCase> conversionCases() {
    std::vector<ConversionCase> cases;
    cases.push_back({"mono interleaved float fills both sides", pcm(true, 32, 4, 1), {floats({0.25f, -0.5f})}, 1,
                     {0.25f, 0.25f, -0.5f, -0.5f}});
    cases.push_back({"four channels keep the first two", pcm(true, 32, 16, 4),
                     {floats({0.1f, 0.2f, 0.3f, 0.4f})}, 4, {0.1f, 0.2f}});
    cases.push_back({"planar with a short second buffer uses the left for both", pcm(true, 32, 4, 2, true),
                     {floats({0.5f, 0.25f}), floats({0.9f})}, 1, {0.5f, 0.5f, 0.25f, 0.25f}});
    cases.push_back({"planar with both buffers", pcm(true, 32, 4, 2, true), {floats({0.5f}), floats({-0.5f})}, 1,
                     {0.5f, -0.5f}});
    // 24 bits in 4-byte words: 0x00400000 low-aligned is 0.5; high-aligned the same word is 2^22 / 2^31.
    cases.push_back({"24-in-32 low aligned", pcm(false, 24, 8, 2), {{0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0xFF}},
                     2, {0.5f, -0.5f}});
    cases.push_back({"24-in-32 high aligned", pcm(false, 24, 8, 2, false, false, true),
                     {{0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0}}, 2, {0.5f, -0.5f}});
    cases.push_back({"big-endian int16", pcm(false, 16, 4, 2, false, true), {{0x40, 0x00, 0xC0, 0x00}}, 2,
                     {0.5f, -0.5f}});
    {
        const double values[2] = {0.75, -0.125};
        cases.push_back({"float64", pcm(true, 64, 16, 2), {bytesOf(values, 16)}, 2, {0.75f, -0.125f}});
    }
    cases.push_back({"packed 24-bit little-endian", pcm(false, 24, 6, 2), {{0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}}, 2,
                     {0.5f, -0.5f}});
    return cases;
}

TEST(SpeakerCaptureRingTest, ConvertsEveryLayoutToStereoFloat) {
    for (const ConversionCase& c : conversionCases()) {
        SCOPED_TRACE(c.name);
        const SourcePCMFormat format = makeSourceFormat(c.description, 48000);
        std::vector<AudioBufferView> views;
        for (size_t i = 0; i < c.buffers.size(); ++i)
            views.push_back({c.buffers[i].data(), uint32_t(c.buffers[i].size()), i == 0 ? c.channels : 1});
        const size_t frames = framesIn(views, format);
        ASSERT_EQ(frames * 2, c.expected.size());
        std::vector<float> out(frames * 2);
        float peak = 0;
        convertToStereo(views, format, frames, 0, frames, out.data(), peak);
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "sample " << i;
    }
}

TEST(SpeakerCaptureRingTest, ZeroDescriptionIsMonoFloatAt48k) {
    const SourcePCMFormat format = makeSourceFormat(AudioStreamDescription{}, 48000);
    EXPECT_EQ(format.sampleRate, 48000);
    EXPECT_EQ(format.channels, 1u);
    EXPECT_TRUE(format.isFloat);
    EXPECT_EQ(format.bytesPerSample, 4u);
    EXPECT_FALSE(format.isNonInterleaved);
}

TEST(SpeakerCaptureRingTest, FillsToExactlyCapacityWithoutOverwriting) {
    SpeakerCaptureRing ring;
    ring.beginCapture(SourcePCMFormat{});
    // 1000-frame buffers of a rising ramp; the ring takes 16384 frames and then nothing.
    float next = 0;
    for (int i = 0; i < 20; ++i) {
        std::vector<float> samples(2000);
        for (size_t f = 0; f < 1000; ++f) samples[2 * f] = samples[2 * f + 1] = next++ / 65536.0f;
        const AudioBufferView view{samples.data(), uint32_t(samples.size() * 4), 2};
        // A full ring still asks the drain to run.
        EXPECT_TRUE(ring.write({&view, 1}));
    }
    EXPECT_EQ(ring.counters().writeFrame, SpeakerCaptureRing::capacityFrames);
    std::vector<float> out(2 * SpeakerCaptureRing::capacityFrames);
    double rate = 0;
    ASSERT_EQ(ring.read(out.data(), SpeakerCaptureRing::capacityFrames, rate), SpeakerCaptureRing::capacityFrames);
    EXPECT_EQ(rate, 48000);
    for (size_t f = 0; f < SpeakerCaptureRing::capacityFrames; f += 997) EXPECT_FLOAT_EQ(out[2 * f], f / 65536.0f);
    EXPECT_EQ(out.back(), (SpeakerCaptureRing::capacityFrames - 1) / 65536.0f);
}

TEST(SpeakerCaptureRingTest, NothingIsCommittedWhileIdleOrAfterAReset) {
    SpeakerCaptureRing ring;
    std::vector<float> samples(64, 0.5f);
    const AudioBufferView view{samples.data(), uint32_t(samples.size() * 4), 2};
    EXPECT_FALSE(ring.write({&view, 1}));
    ring.beginCapture(SourcePCMFormat{});
    EXPECT_TRUE(ring.write({&view, 1}));
    EXPECT_TRUE(ring.counters().nonZeroSeen);
    ring.reset();
    const SpeakerCaptureRing::Counters after = ring.counters();
    EXPECT_FALSE(after.capturing);
    EXPECT_EQ(after.writeFrame, 0u);
    EXPECT_FALSE(after.nonZeroSeen);
    EXPECT_FALSE(ring.write({&view, 1}));
    std::vector<float> out(64);
    double rate = 0;
    EXPECT_EQ(ring.read(out.data(), 32, rate), 0u);
}

TEST(SpeakerCaptureRingTest, ACaptureThreadAndADrainShareTheRing) {
    SpeakerCaptureRing ring;
    ring.beginCapture(SourcePCMFormat{});
    constexpr size_t buffers = 2000;
    constexpr size_t framesPerBuffer = 256;
    std::atomic<bool> written{false};
    // The capture side writes a ramp; whatever does not fit is dropped from the end of a buffer.
    std::thread capture([&] {
        std::vector<float> samples(2 * framesPerBuffer);
        float next = 1;
        for (size_t b = 0; b < buffers; ++b) {
            for (size_t f = 0; f < framesPerBuffer; ++f) samples[2 * f] = samples[2 * f + 1] = next++;
            const AudioBufferView view{samples.data(), uint32_t(samples.size() * 4), 2};
            ring.write({&view, 1});
            if (b % 64 == 0) ring.setFormat(SourcePCMFormat{});
        }
        written = true;
    });
    // The drain reads what is there until the capture has ended and the ring is empty.
    std::vector<float> out(2 * 2048);
    float last = 0;
    uint64_t taken = 0;
    bool ordered = true;
    for (;;) {
        const bool done = written.load();
        double rate = 0;
        const size_t n = ring.read(out.data(), 2048, rate);
        for (size_t f = 0; f < n; ++f) {
            ordered = ordered && out[2 * f] > last && out[2 * f] == out[2 * f + 1];
            last = out[2 * f];
        }
        taken += n;
        if (n == 0 && done) break;
    }
    capture.join();
    // Frames come out in the order they went in, none twice, and every committed frame comes out.
    EXPECT_TRUE(ordered);
    EXPECT_EQ(taken, ring.counters().writeFrame);
    EXPECT_EQ(ring.counters().readFrame, taken);
}

}  // namespace
}  // namespace tavlin
