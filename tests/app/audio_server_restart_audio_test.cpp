// A sound server of the test's own stopped by its pid and started again while the microphone's feed
// attaches and the speaker's capture starts, over and over on their own threads: the program's waits on
// the shared connection find the objects they waited for gone and give up instead of aborting, and once
// the server is back the microphone's devices are there again and both work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/pulse/pulse_system_audio_capture.h"
#include "tests/app/private_sound_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

// How many lines of `pactl list short KIND` name `name` exactly.
size_t countListed(const pulse_test::PrivateServer& server, const std::string& kind,
                   const std::string& name) {
    std::istringstream lines(server.pactl("list short " + kind).value_or(""));
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("\t" + name + "\t") != std::string::npos) ++count;
    return count;
}

std::unique_ptr<SystemAudioTap> startSpeaker(PulseSystemAudioCapture& capture) {
    SystemAudioCapture::TapParameters parameters;
    parameters.tapName = "restart test";
    return capture
        .start(
            parameters, [](std::span<const AudioBufferView>) {}, [] {})
        .tap;
}

TEST(AudioServerRestartTest, FeedAndSpeakerStartingWhileTheServerRestartsComeBackWithIt) {
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(std::chrono::milliseconds(50)));
    auto& server = sound.server;
    const auto mic = makeVirtualMicrophone(*sound.connection, sound.state.path());
    ASSERT_EQ(installMicDriver(*mic), (ServiceActionResult{true, "installed", std::nullopt}));
    PulseSystemAudioCapture capture(*sound.connection);

    std::atomic<bool> running{true};
    std::atomic<int> feeds{0};
    std::atomic<int> taps{0};
    // Attempts, whatever their outcome: the server goes and comes back only while both threads are at work.
    std::atomic<int> feedTries{0};
    std::atomic<int> tapTries{0};
    // The Siri mode makes the output unit at once, which attaches the feed; the full stop ends it.
    std::thread feeder([&] {
        while (running.load()) {
            if (mic->startSiriMic().ok) feeds.fetch_add(1);
            mic->stop(true);
            feedTries.fetch_add(1);
        }
    });
    std::thread speaker([&] {
        while (running.load()) {
            if (startSpeaker(capture)) taps.fetch_add(1);
            tapTries.fetch_add(1);
        }
    });
    // Waits until both threads have made `more` further attempts since the call.
    auto bothTryAgain = [&](int more) {
        const int feedFrom = feedTries.load();
        const int tapFrom = tapTries.load();
        return waitUntil(
            [&] { return feedTries.load() >= feedFrom + more && tapTries.load() >= tapFrom + more; },
            std::chrono::seconds(60));
    };
    for (int round = 0; round < 4; ++round) {
        // Later rounds let the bridges get further before the server goes, and stay away longer.
        ASSERT_TRUE(bothTryAgain(1 + round));
        server.stop();
        if (round > 0) {
            ASSERT_TRUE(bothTryAgain(1));
        }
        ASSERT_TRUE(server.start());
    }
    // Both bridges work on the server that came back last before the threads stop.
    ASSERT_TRUE(
        waitUntil([&, feedsFrom = feeds.load(),
                   tapsFrom = taps.load()] { return feeds.load() > feedsFrom && taps.load() > tapsFrom; },
                  std::chrono::seconds(60)));
    running = false;
    feeder.join();
    speaker.join();
    EXPECT_GT(feeds.load(), 0);
    EXPECT_GT(taps.load(), 0);

    // The server that came back last has the microphone's devices once, and both bridges work on it.
    EXPECT_TRUE(waitUntil([&] { return mic->statusSnapshot().statusCode() == "ready"; }));
    EXPECT_EQ(countListed(server, "sinks", "com.corvane.pro.mic.feed"), 1u);
    EXPECT_EQ(countListed(server, "sources", "com.corvane.pro.mic.input"), 1u);
    EXPECT_EQ(mic->startSiriMic(), (ServiceActionResult{true, "siri_mic_ready", std::nullopt}));
    mic->stop(true);
    EXPECT_NE(startSpeaker(capture), nullptr);
}

}  // namespace
}  // namespace tavlin
