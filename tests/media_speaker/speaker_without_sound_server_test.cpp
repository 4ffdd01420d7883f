// With no sound server both captures fail, and the speaker says why in the server library's own words.
#include <gtest/gtest.h>

#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"

namespace tavlin {
namespace {

TEST(SpeakerWithoutSoundServerTest, StartFailsWithTheServersTextAndStaysSupported) {
    PulseThreadedConnection::Options options;
    options.server = "unix:/nonexistent/tavlin/pulse.sock";
    options.timeout = std::chrono::milliseconds(500);
    PulseThreadedConnection connection(options);
    auto capture = std::make_shared<PulseSystemAudioCapture>(connection);
    auto speaker = WirelessSpeakerBridge::make({capture, std::make_shared<PulseFallbackAudioCapture>(capture), nullptr,
                                                nullptr});
    const auto status = speaker->startAsync(true, {});
    EXPECT_FALSE(status.active);
    EXPECT_EQ(status.lastError, "Connection refused");
    EXPECT_FALSE(status.permissionRequired);
    EXPECT_EQ(status.sampleRate, 48000);
    EXPECT_EQ(status.channels, 2);
    EXPECT_TRUE(status.supported);
    // The requested mute shows while idle.
    EXPECT_TRUE(status.muteHost);
}

}  // namespace
}  // namespace tavlin
