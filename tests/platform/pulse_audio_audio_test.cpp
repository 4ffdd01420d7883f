// The PulseAudio backend against the null sink of scripts/test-env.sh, read back through pactl.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/pulse/pulse_audio.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

class PulseAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
        ASSERT_TRUE(pulse_test::pactl(std::string("set-sink-volume ") + pulse_test::sinkName + " 65536"));
        ASSERT_TRUE(pulse_test::pactl(std::string("set-sink-mute ") + pulse_test::sinkName + " 0"));
    }
    PulseAudio audio;
};

TEST_F(PulseAudioTest, TheDefaultOutputIsReadAndWritten) {
    auto output = audio.defaultOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->name, pulse_test::sinkName);
    EXPECT_EQ(output->volume, 1.0);
    EXPECT_EQ(output->muted, false);

    ASSERT_TRUE(audio.setOutputVolume(output->id, 0.5));
    EXPECT_EQ(pulse_test::rawSinkVolumes(), "32768 32768");  // half the normal volume
    ASSERT_TRUE(audio.setOutputMute(output->id, true));
    EXPECT_EQ(pulse_test::sinkMuted(), true);
    output = audio.defaultOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->volume, 0.5);
    EXPECT_EQ(output->muted, true);

    // Another client's change shows at once.
    ASSERT_TRUE(pulse_test::pactl(std::string("set-sink-mute ") + pulse_test::sinkName + " 0"));
    EXPECT_EQ(audio.defaultOutput()->muted, false);
}

TEST_F(PulseAudioTest, ALevelKeepsTheBalanceBetweenChannels) {
    ASSERT_TRUE(pulse_test::pactl(std::string("set-sink-volume ") + pulse_test::sinkName + " 40000 20000"));
    const auto output = audio.defaultOutput();
    ASSERT_TRUE(output);
    EXPECT_NEAR(*output->volume, 40000.0 / 65536, 1e-9);  // the loudest channel
    ASSERT_TRUE(audio.setOutputVolume(output->id, 0.5));
    EXPECT_EQ(pulse_test::rawSinkVolumes(), "32768 16384");

    // A silent device has no balance left: every channel takes the level.
    ASSERT_TRUE(pulse_test::pactl(std::string("set-sink-volume ") + pulse_test::sinkName + " 0"));
    ASSERT_TRUE(audio.setOutputVolume(output->id, 0.25));
    EXPECT_EQ(pulse_test::rawSinkVolumes(), "16384 16384");
}

TEST_F(PulseAudioTest, AnUnknownOutputOrLevelIsRefused) {
    EXPECT_FALSE(audio.setOutputVolume(987654, 0.5));
    EXPECT_FALSE(audio.setOutputMute(987654, true));
    const auto output = audio.defaultOutput();
    ASSERT_TRUE(output);
    EXPECT_FALSE(audio.setOutputVolume(output->id, -0.1));
    EXPECT_EQ(pulse_test::rawSinkVolumes(), "65536 65536");
}

TEST_F(PulseAudioTest, APlayingStreamNamesItsProcess) {
    pulse_test::SilencePlayer player;
    ASSERT_GT(player.parentPid(), 0);
    std::vector<AudioPlaybackStream> streams;
    ASSERT_TRUE(waitUntil([&] {
        streams = audio.playbackStreams().value_or(std::vector<AudioPlaybackStream>{});
        return !streams.empty() && streams.front().playing;
    }));
    const auto output = audio.defaultOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(streams.front().outputID, output->id);
    EXPECT_GT(streams.front().pid, 0);
    EXPECT_NE(streams.front().pid, player.parentPid());  // the shell's child plays
    EXPECT_TRUE(waitUntil([&] { return audio.defaultOutput().value_or(AudioOutput{}).running; }));
}

TEST(PulseAudioWithoutServer, NothingAnswers) {
    PulseAudio audio(
        PulseAudio::Options{.server = "unix:/nonexistent/tavlin-pulse", .timeout = std::chrono::seconds(5)});
    EXPECT_FALSE(audio.defaultOutput());
    EXPECT_FALSE(audio.setOutputVolume(0, 0.5));
    EXPECT_FALSE(audio.setOutputMute(0, true));
    EXPECT_FALSE(audio.playbackStreams());
}

}  // namespace
}  // namespace tavlin
