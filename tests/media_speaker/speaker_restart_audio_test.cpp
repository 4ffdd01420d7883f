// A program killed while its speaker mutes the host, on the PulseAudio of scripts/test-env.sh: the mute
// sink it leaves holds every other program, and the next start gives them back to the default output.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/pulse/pulse_system_audio_capture.h"
#include "tests/media_speaker/tone_player.h"
#include "tests/support/child_process.h"
#include "tests/support/mic_host/pulse_recorder.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using pulse_test::sinkName;

class SpeakerRestartAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
    }
    void TearDown() override {
        pulse_test::pactl(std::string("set-default-sink ") + sinkName);
        for (const std::string& module : modules) pulse_test::pactl("unload-module " + module);
    }

    std::vector<std::string> modules;
};

TEST_F(SpeakerRestartAudioTest, AStartAfterAKillWhileMutingGivesTheProgramsBackToTheDefaultOutput) {
    pulse_test::TonePlayer player(440, sinkName);
    const auto defaultIndex = pulse_test::sinkIndex(sinkName);
    ASSERT_TRUE(defaultIndex);
    ASSERT_TRUE(waitUntil([&] { return pulse_test::toneSinks() == std::vector<std::string>{*defaultIndex}; }));

    // Killed while it mutes: the mute sink stays, with the player on it, and the default output is silent.
    {
        ChildProcess run({TAVLIN_SPEAKER_HOLDER, "mute"});
        ASSERT_TRUE(run.waitForLine("muting", 60)) << (run.output().empty() ? "" : run.output().back());
        run.signal(SIGKILL);
        run.waitForExit(20);
    }
    const auto leftover = pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName);
    ASSERT_TRUE(leftover);
    ASSERT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*leftover});

    // The next start, before any phone asks for the speaker.
    ChildProcess next({TAVLIN_SPEAKER_HOLDER});
    ASSERT_TRUE(next.waitForLine("started", 60));
    EXPECT_FALSE(pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName));
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*defaultIndex});
    // And the player is heard on the default output's monitor.
    test::PulseRecorder recorder(std::string(sinkName) + ".monitor");
    ASSERT_TRUE(recorder.recording());
    ASSERT_TRUE(waitUntil([&] { return recorder.received() >= 48000; }));
    std::vector<float> heard = recorder.stop();
    heard.erase(heard.begin(), heard.begin() + 4800);
    EXPECT_NEAR(pulse_test::crossingFrequency(heard, 48000), 440, 5);
}

TEST_F(SpeakerRestartAudioTest, AnotherProgramsSinkOfTheSameNameIsLeftAlone) {
    // Not ours: no mark and not our description.
    const auto module = pulse_test::pactl(std::string("load-module module-null-sink sink_name=") +
                                          PulseSystemAudioCapture::muteSinkName +
                                          " sink_properties=device.description=Other");
    ASSERT_TRUE(module);
    modules.push_back(std::to_string(std::stoul(*module)));
    pulse_test::TonePlayer player(440, PulseSystemAudioCapture::muteSinkName);
    const auto theirs = pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName);
    ASSERT_TRUE(theirs);
    ASSERT_TRUE(waitUntil([&] { return pulse_test::toneSinks() == std::vector<std::string>{*theirs}; }));
    ChildProcess start({TAVLIN_SPEAKER_HOLDER});
    ASSERT_TRUE(start.waitForLine("started", 60));
    EXPECT_EQ(pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName), theirs);
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*theirs});
}

}  // namespace
}  // namespace tavlin
