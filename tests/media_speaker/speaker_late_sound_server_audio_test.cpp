// The program starts before the sound server: the mute sink a killed run left, with another program
// playing into it, is removed on the first connection that succeeds, whoever makes it; when that is the
// speaker's own muting start, the start keeps its sink and the leftover's program joins it. The sound
// server is a PulseAudio of the test's own, started once the program runs.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/media_speaker/tone_player.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

class SpeakerLateSoundServerAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PulseThreadedConnection::Options options;
        options.server = sound.server();
        options.timeout = std::chrono::seconds(2);
        connection.emplace(options);
        capture = std::make_shared<PulseSystemAudioCapture>(*connection);
        // The program's start, with no sound server yet: the sweep it asks for finds nobody.
        speaker = WirelessSpeakerBridge::make({capture, std::make_shared<PulseFallbackAudioCapture>(capture), nullptr,
                                               [](double rate) { return makeSwrResampler(rate); }});
        speaker->settle();
        ASSERT_FALSE(connection->connected());

        // The server comes, and the session brings back what a run killed while muting left on it.
        ASSERT_TRUE(sound.start());
        ASSERT_TRUE(sound.pactl(std::string("load-module module-null-sink sink_name=") +
                                PulseSystemAudioCapture::muteSinkName +
                                " sink_properties=tavlin.speaker.version=killed"));
        const auto left = sinks();
        ASSERT_TRUE(left.count(PulseSystemAudioCapture::muteSinkName));
        leftover = left.at(PulseSystemAudioCapture::muteSinkName);
        output = left.at("tavlin_private");
        player = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/pacat", "-s", sound.server(), "--playback", "--raw",
            std::string("--device=") + PulseSystemAudioCapture::muteSinkName, "--format=s16le", "--rate=48000",
            "--channels=2", "--client-name=tavlin-player", "/dev/zero"});
        ASSERT_TRUE(player->started());
        ASSERT_TRUE(waitUntil([&] { return playerSinks() == std::vector<std::string>{leftover}; }));
        // Nothing has connected since the server came.
        ASSERT_FALSE(connection->connected());
    }
    void TearDown() override {
        speaker.reset();
        capture.reset();
        connection.reset();
        player.reset();
    }

    // The server's sinks, name to index.
    std::map<std::string, std::string> sinks() {
        return pulse_test::sinksByName(sound.pactl("list short sinks").value_or(""));
    }
    // The indices of the mute sinks of ours, whatever their suffix.
    std::vector<std::string> muteSinks() {
        std::vector<std::string> out;
        for (const auto& [name, index] : sinks())
            if (name.rfind(PulseSystemAudioCapture::muteSinkName, 0) == 0) out.push_back(index);
        return out;
    }
    std::vector<std::string> playerSinks() {
        return pulse_test::applicationSinks(sound.pactl("list sink-inputs").value_or(""), "tavlin-player");
    }
    std::string defaultSink() {
        const auto info = sound.pactl("get-default-sink");
        if (!info) return {};
        std::string name = *info;
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        return name;
    }

    TempDir soundDir;
    pulse_test::PrivateServer sound{soundDir.path().string()};
    std::optional<PulseThreadedConnection> connection;
    std::shared_ptr<PulseSystemAudioCapture> capture;
    std::shared_ptr<WirelessSpeakerBridge> speaker;
    std::unique_ptr<ChildProcess> player;
    std::string leftover;
    std::string output;
};

TEST_F(SpeakerLateSoundServerAudioTest, TheFirstConnectionRemovesTheLeftoverAndGivesItsProgramBack) {
    // Another user of the connection (the device view, the microphone) reaches the server first.
    ASSERT_TRUE(connection->connect());
    ASSERT_TRUE(waitUntil([&] { return muteSinks().empty(); }));
    EXPECT_EQ(playerSinks(), std::vector<std::string>{output});
    EXPECT_EQ(defaultSink(), "tavlin_private");
}

TEST_F(SpeakerLateSoundServerAudioTest, AMutingStartThatConnectsFirstKeepsItsSinkAndTakesTheLeftoversProgram) {
    const auto status = speaker->startAsync(true, "phone-a");
    ASSERT_TRUE(status.active) << status.lastError.value_or("");
    ASSERT_TRUE(status.muteHost);
    // The leftover goes; the program it held stays muted, on the speaker's own sink, which the tap hears.
    ASSERT_TRUE(waitUntil([&] {
        const auto ours = muteSinks();
        return ours.size() == 1 && ours[0] != leftover && playerSinks() == ours;
    }));
    EXPECT_EQ(defaultSink(), "tavlin_private");

    speaker->stop(WirelessSpeakerService::StopReason::userRequested);
    EXPECT_TRUE(muteSinks().empty());
    EXPECT_EQ(playerSinks(), std::vector<std::string>{output});
}

}  // namespace
}  // namespace tavlin
