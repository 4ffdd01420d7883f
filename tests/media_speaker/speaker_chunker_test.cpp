// Chunking: the silence gate, the sample conversion, the flags, resets and the converter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TavlinMac/media/speaker/speaker_chunker.h"
#include "platform/ffmpeg/swr_resampler.h"

namespace tavlin {
namespace {

struct Frame {
    uint32_t seq;
    uint8_t flags;
    size_t bytes;
};

class ScriptedOwner final : public SpeakerChunker::Owner {
  public:
    ScriptedOwner() {
        control_.active = true;
        control_.receiver = [this](uint32_t seq, uint32_t rate, uint8_t channels, uint8_t flags,
                                   std::span<const uint8_t> payload) {
            EXPECT_EQ(rate, 48000u);
            EXPECT_EQ(channels, 2);
            frames.push_back({seq, flags, payload.size()});
            lastPayload.assign(payload.begin(), payload.end());
        };
    }
    SpeakerChunker::Control control() override { return control_; }
    void silenceGateClosed() override { ++gateClosings; }
    void audibleChunk(bool gateWasClosed) override { reopenings += gateWasClosed ? 1 : 0; }

    SpeakerChunker::Control control_;
    std::vector<Frame> frames;
    std::vector<uint8_t> lastPayload;
    int gateClosings = 0;
    int reopenings = 0;
};

void pushChunks(SpeakerChunker& chunker, ScriptedOwner& owner, size_t chunks, float level) {
    std::vector<float> samples(SpeakerChunker::chunkSamples, level);
    for (size_t i = 0; i < chunks; ++i) {
        chunker.append(samples.data(), samples.size() / 2, 48000);
        chunker.emitChunks(owner);
    }
}

TEST(SpeakerChunkerTest, SilenceGateSendsFortyThenKeepalivesEveryFifty) {
    SpeakerChunker chunker(nullptr);
    ScriptedOwner owner;
    pushChunks(chunker, owner, 91, 0.0f);
    // 1..40 audio, 41 a keepalive, 42..90 dropped, 91 a keepalive.
    ASSERT_EQ(owner.frames.size(), 42u);
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(owner.frames[i].seq, i + 1);
        EXPECT_EQ(owner.frames[i].flags, 0);
        EXPECT_EQ(owner.frames[i].bytes, 960u);
    }
    EXPECT_EQ(owner.frames[40].flags, speakerFlagKeepalive);
    EXPECT_EQ(owner.frames[40].bytes, 0u);
    EXPECT_EQ(owner.frames[41].flags, speakerFlagKeepalive);
    EXPECT_EQ(owner.frames[41].seq, 42u);
    EXPECT_EQ(owner.gateClosings, 1);

    // One audible chunk goes out at once and reopens the gate; silence counts from 1 again.
    pushChunks(chunker, owner, 1, 0.25f);
    EXPECT_EQ(owner.reopenings, 1);
    EXPECT_EQ(owner.frames.back().bytes, 960u);
    pushChunks(chunker, owner, 40, 0.0f);
    EXPECT_EQ(owner.frames.back().bytes, 960u);
    pushChunks(chunker, owner, 1, 0.0f);
    EXPECT_EQ(owner.frames.back().flags, speakerFlagKeepalive);
}

TEST(SpeakerChunkerTest, SamplesBecomeSigned16Bit) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.0f, 32767},  {-1.0f, -32768}, {0.5f, 16384},   {std::numeric_limits<float>::quiet_NaN(), 32767},
                 {2.0f, 32767},  {-2.0f, -32768}, {0.0f, 0},       {-0.5f, -16384}};
    for (const auto& c : cases) EXPECT_EQ(pcm16FromFloat(c.in), c.out) << c.in;
}

TEST(SpeakerChunkerTest, FlagsCarryMuteAndMissingPermission) {
    SpeakerChunker chunker(nullptr);
    ScriptedOwner owner;
    owner.control_.muteHost = true;
    owner.control_.permissionRequired = true;
    pushChunks(chunker, owner, 41, 0.0f);
    EXPECT_EQ(owner.frames.front().flags, speakerFlagHostMuted | speakerFlagPermissionMissing);
    EXPECT_EQ(owner.frames.back().flags, speakerFlagHostMuted | speakerFlagPermissionMissing | speakerFlagKeepalive);
    chunker.sendPermissionFrame(owner);
    EXPECT_EQ(owner.frames.back().flags, speakerFlagHostMuted | speakerFlagPermissionMissing | speakerFlagKeepalive);
    // An audible chunk carries only the mute.
    pushChunks(chunker, owner, 1, 0.5f);
    EXPECT_EQ(owner.frames.back().flags, speakerFlagHostMuted);
    EXPECT_EQ(owner.lastPayload[0], uint8_t(16384 & 0xff));
    EXPECT_EQ(owner.lastPayload[1], uint8_t(16384 >> 8));
}

TEST(SpeakerChunkerTest, ResetStartsTheSequenceAgainAndInactiveDropsPending) {
    SpeakerChunker chunker(nullptr);
    ScriptedOwner owner;
    pushChunks(chunker, owner, 3, 0.5f);
    chunker.reset();
    pushChunks(chunker, owner, 1, 0.5f);
    EXPECT_EQ(owner.frames.back().seq, 1u);
    // Not active: what waits is discarded and the state reset.
    std::vector<float> samples(SpeakerChunker::chunkSamples * 2, 0.5f);
    chunker.append(samples.data(), samples.size() / 2, 48000);
    owner.control_.active = false;
    chunker.emitChunks(owner);
    EXPECT_EQ(chunker.pendingSamples(), 0u);
    owner.control_.active = true;
    pushChunks(chunker, owner, 1, 0.5f);
    EXPECT_EQ(owner.frames.back().seq, 1u);
}

TEST(SpeakerChunkerTest, NearlyExactRateBypassesTheConverter) {
    int made = 0;
    SpeakerChunker chunker([&](double rate) {
        ++made;
        return makeSwrResampler(rate);
    });
    ScriptedOwner owner;
    std::vector<float> samples(4800 * 2, 0.25f);
    chunker.append(samples.data(), 4800, 48000.3);
    chunker.emitChunks(owner);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(owner.frames.size(), 20u);
}

TEST(SpeakerChunkerTest, ConvertsFortyFourPointOneKilohertzToFortyEight) {
    int made = 0;
    SpeakerChunker chunker([&](double rate) {
        ++made;
        return makeSwrResampler(rate);
    });
    ScriptedOwner owner;
    // One second of a 1 kHz tone in 441-frame pieces (as a capture would hand them over).
    size_t frame = 0;
    std::vector<float> piece(441 * 2);
    for (int p = 0; p < 100; ++p) {
        for (size_t i = 0; i < 441; ++i, ++frame)
            piece[2 * i] = piece[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(frame) / 44100.0));
        chunker.append(piece.data(), 441, 44100);
        chunker.emitChunks(owner);
    }
    EXPECT_EQ(made, 1);
    const size_t out = owner.frames.size() * 240 + chunker.pendingSamples() / 2;
    EXPECT_NEAR(double(out), 48000.0, 48.0);
}

TEST(SpeakerChunkerTest, ConvertersExistFor8To384Kilohertz) {
    const struct {
        double rate;
        bool made;
    } cases[] = {{7999, false}, {8000, true}, {44100, true}, {384000, true}, {384001, false}, {0, false}};
    for (const auto& c : cases) EXPECT_EQ(bool(makeSwrResampler(c.rate)), c.made) << c.rate;
}

TEST(SpeakerChunkerTest, CompactionKeepsTheOrder) {
    SpeakerChunker chunker(nullptr);
    ScriptedOwner owner;
    // Pieces of 100 frames with a ramp: chunks must carry it unbroken across compactions.
    std::vector<float> piece(200);
    size_t value = 0;
    std::vector<int16_t> firstSamples;
    owner.control_.receiver = [&](uint32_t, uint32_t, uint8_t, uint8_t, std::span<const uint8_t> payload) {
        for (size_t i = 0; i + 3 < payload.size(); i += 4)
            firstSamples.push_back(int16_t(uint16_t(payload[i]) | uint16_t(payload[i + 1]) << 8));
    };
    for (int p = 0; p < 200; ++p) {
        for (size_t i = 0; i < 100; ++i, ++value) piece[2 * i] = piece[2 * i + 1] = float(value % 1000 + 1) / 2048.0f;
        chunker.append(piece.data(), 100, 48000);
        chunker.emitChunks(owner);
    }
    ASSERT_FALSE(firstSamples.empty());
    for (size_t i = 0; i < firstSamples.size(); ++i)
        ASSERT_EQ(firstSamples[i], pcm16FromFloat(float(i % 1000 + 1) / 2048.0f)) << i;
}

}  // namespace
}  // namespace tavlin
