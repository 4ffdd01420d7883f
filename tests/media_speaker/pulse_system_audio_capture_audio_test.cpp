// The Pulse capture against the PulseAudio of scripts/test-env.sh: taps of the default sink's monitor,
// host muting through the mute sink, a leftover mute sink and the sweep that removes it, and default-sink
// changes; and a program killed while its speaker mutes the host, whose next start gives the other programs
// back to the default output.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/mic_host/pulse_recorder.h"
#include "tests/media_speaker/tone_player.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using pulse_test::sinkName;

class PulseSystemAudioCaptureAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
    }
    void TearDown() override {
        pulse_test::pactl(std::string("set-default-sink ") + sinkName);
        for (const std::string& module : modules) pulse_test::pactl("unload-module " + module);
    }
    // Starts a tap that keeps the left channel of what it hears.
    std::unique_ptr<SystemAudioTap> tap(bool muteHost) {
        SystemAudioCapture::TapParameters parameters;
        parameters.tapName = "test tap";
        parameters.deviceName = "Corvane Wireless Speaker";
        parameters.muteHost = muteHost;
        parameters.bufferFrames = 256;
        auto result = capture.start(
            parameters,
            [this](std::span<const AudioBufferView> buffers) {
                const auto* samples = static_cast<const float*>(buffers[0].data);
                std::lock_guard lock(mutex);
                for (size_t i = 0; i < buffers[0].byteSize / 8; ++i) heard.push_back(samples[2 * i]);
            },
            nullptr);
        EXPECT_TRUE(result.tap) << result.error;
        return std::move(result.tap);
    }
    // Forgets what was heard, then waits for half a second of audio and answers its frequency.
    double listen() {
        {
            std::lock_guard lock(mutex);
            heard.clear();
        }
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return heard.size() >= 24000;
        }));
        std::lock_guard lock(mutex);
        return pulse_test::crossingFrequency(heard, 48000);
    }

    PulseThreadedConnection connection;
    PulseSystemAudioCapture capture{connection};
    std::mutex mutex;
    std::vector<float> heard;
    std::vector<std::string> modules;
};

TEST_F(PulseSystemAudioCaptureAudioTest, TapHearsWhatThePlayerPlaysAtTheSinksRate) {
    pulse_test::TonePlayer player(440, sinkName);
    ASSERT_TRUE(player.started());
    auto running = tap(false);
    ASSERT_TRUE(running);
    const auto format = running->sourceFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate, 48000);
    EXPECT_EQ(format->channelsPerFrame, 2u);
    EXPECT_FALSE(running->retargetMute(true));
    EXPECT_NEAR(listen(), 440, 5);
}

TEST_F(PulseSystemAudioCaptureAudioTest, MutingMovesOtherProgramsOntoTheMuteSinkAndBack) {
    pulse_test::TonePlayer player(440, sinkName);
    const auto defaultIndex = pulse_test::sinkIndex(sinkName);
    ASSERT_TRUE(defaultIndex);
    ASSERT_TRUE(waitUntil([&] { return pulse_test::toneSinks() == std::vector<std::string>{*defaultIndex}; }));
    auto running = tap(true);
    ASSERT_TRUE(running);
    const auto muteIndex = pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName);
    ASSERT_TRUE(muteIndex);
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*muteIndex});
    EXPECT_NEAR(listen(), 440, 5);
    running.reset();
    EXPECT_FALSE(pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName));
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*defaultIndex});
}

TEST_F(PulseSystemAudioCaptureAudioTest, ProgramsStartingWhileMutedJoinTheMuteSink) {
    auto running = tap(true);
    ASSERT_TRUE(running);
    const auto muteIndex = pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName);
    ASSERT_TRUE(muteIndex);
    pulse_test::TonePlayer player(440, sinkName);
    EXPECT_TRUE(waitUntil([&] { return pulse_test::toneSinks() == std::vector<std::string>{*muteIndex}; }));
    EXPECT_NEAR(listen(), 440, 5);
}

TEST_F(PulseSystemAudioCaptureAudioTest, LeftoverMuteSinkOfAKilledRunIsRemovedByTheSweepAlone) {
    // What a run of an older build killed while muting leaves: the mute sink, known by its description,
    // with a program on it.
    const auto module = pulse_test::pactl(std::string("load-module module-null-sink sink_name=") +
                                          PulseSystemAudioCapture::muteSinkName +
                                          " \"sink_properties=\\\"device.description='Corvane Wireless Speaker'\\\"\"");
    ASSERT_TRUE(module);
    modules.push_back(std::to_string(std::stoul(*module)));
    pulse_test::TonePlayer player(440, PulseSystemAudioCapture::muteSinkName);
    const auto leftover = pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName);
    ASSERT_TRUE(leftover);
    ASSERT_TRUE(waitUntil([&] { return pulse_test::toneSinks() == std::vector<std::string>{*leftover}; }));
    // A tap's start records the user's output and leaves the sink: it cannot tell a leftover from a mute sink
    // that another start has loaded and not yet taken into use.
    auto running = tap(false);
    ASSERT_TRUE(running);
    EXPECT_EQ(pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName), leftover);
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*leftover});
    // The program's start sweeps it.
    capture.removeLeftovers();
    EXPECT_FALSE(pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName));
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*pulse_test::sinkIndex(sinkName)});
    EXPECT_NEAR(listen(), 440, 5);
}

TEST_F(PulseSystemAudioCaptureAudioTest, TheCaptureStaysOnTheMonitorItWasPinnedTo) {
    const auto module = pulse_test::pactl("load-module module-null-sink sink_name=tavlin_test_other");
    ASSERT_TRUE(module);
    modules.push_back(std::to_string(std::stoul(*module)));
    auto running = tap(false);
    ASSERT_TRUE(running);
    // The one recording stream there is, and the source it records.
    auto streams = [] {
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream lines(pulse_test::pactl("list short source-outputs").value_or(""));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string index, source;
            fields >> index >> source;
            out.emplace_back(index, source);
        }
        return out;
    };
    const auto before = streams();
    ASSERT_EQ(before.size(), 1u);
    const auto monitorIndex = [](const std::string& name) -> std::string {
        std::istringstream lines(pulse_test::pactl("list short sources").value_or(""));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string index, source;
            fields >> index >> source;
            if (source == name) return index;
        }
        return {};
    };
    EXPECT_EQ(before[0].second, monitorIndex(std::string(sinkName) + ".monitor"));
    // Neither a request to move it nor a new default input takes it elsewhere.
    EXPECT_FALSE(pulse_test::pactl("move-source-output " + before[0].first + " tavlin_test_other.monitor"));
    ASSERT_TRUE(pulse_test::pactl("set-default-source tavlin_test_other.monitor"));
    EXPECT_EQ(streams(), before);
    pulse_test::pactl(std::string("set-default-source ") + sinkName + ".monitor");
}

TEST_F(PulseSystemAudioCaptureAudioTest, DefaultSinkChangeIsReported) {
    std::atomic<int> changes{0};
    const uint64_t id = capture.addOutputListener([&](SystemAudioCapture::OutputEvent event) {
        if (event == SystemAudioCapture::OutputEvent::defaultChanged) ++changes;
    });
    auto running = tap(false);
    ASSERT_TRUE(running);
    const auto module = pulse_test::pactl("load-module module-null-sink sink_name=tavlin_test_second");
    ASSERT_TRUE(module);
    modules.push_back(std::to_string(std::stoul(*module)));
    ASSERT_TRUE(pulse_test::pactl("set-default-sink tavlin_test_second"));
    EXPECT_TRUE(waitUntil([&] { return changes.load() >= 1; }));
    capture.removeOutputListener(id);
}

TEST_F(PulseSystemAudioCaptureAudioTest, AStartAfterAKillWhileMutingGivesTheProgramsBackToTheDefaultOutput) {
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

TEST_F(PulseSystemAudioCaptureAudioTest, AnotherProgramsSinkOfTheSameNameIsLeftAlone) {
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
