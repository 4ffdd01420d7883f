// The system audio service on the null sink of scripts/test-env.sh, and with no sound server at all.
#include <gtest/gtest.h>

#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "platform/pulse/pulse_audio.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

int volumeUpPresses(const FakeEventPoster& poster) {
    int presses = 0;
    for (const PostedEvent& posted : poster.events()) {
        const auto* e = std::get_if<SystemDefinedEvent>(&posted.event);
        if (e && e->data1 == ((int64_t(SystemAudioPowerService::mediaKeyVolumeUp) << 16) | 0x0A00)) ++presses;
    }
    return presses;
}

TEST(SystemAudioOnPulse, LevelAndMuteReachTheSink) {
    const auto reason = pulse_test::unavailableReason();
    ASSERT_FALSE(reason) << *reason;
    ASSERT_TRUE(pulse_test::pactl(std::string("set-sink-volume ") + pulse_test::sinkName + " 65536"));
    ASSERT_TRUE(pulse_test::pactl(std::string("set-sink-mute ") + pulse_test::sinkName + " 1"));
    auto poster = std::make_shared<FakeEventPoster>();
    PlatformSystemAudioPowerService service(PlatformSystemAudioPowerService::Dependencies{
        .audio = std::make_shared<PulseAudio>(), .poster = poster});

    SystemVolumeResult result = service.setVolume(0.5, std::nullopt, true);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.state, (SystemVolumeState{50, 0.5, false}));
    EXPECT_EQ(pulse_test::rawSinkVolumes(), "32768 32768");
    EXPECT_EQ(pulse_test::sinkMuted(), false);

    result = service.setVolume(std::nullopt, true, false);
    EXPECT_EQ(result.state, (SystemVolumeState{50, 0.5, true}));
    EXPECT_EQ(pulse_test::sinkMuted(), true);

    result = service.adjustVolume(0.125);
    EXPECT_EQ(result.state, (SystemVolumeState{63, 0.625, false}));
    EXPECT_EQ(pulse_test::rawSinkVolumes(), "40960 40960");
    EXPECT_TRUE(poster->events().empty()) << "no key is needed while the sink takes the level";
}

TEST(SystemAudioOnPulse, AProcessPlayingThroughAChildIsFound) {
    const auto reason = pulse_test::unavailableReason();
    ASSERT_FALSE(reason) << *reason;
    auto audio = std::make_shared<PulseAudio>();
    PlatformSystemAudioPowerService service(PlatformSystemAudioPowerService::Dependencies{.audio = audio});
    pulse_test::SilencePlayer player;
    ASSERT_GT(player.parentPid(), 0);
    ASSERT_TRUE(waitUntil([&] {
        const auto streams = audio->playbackStreams();
        return streams && !streams->empty() && streams->front().playing;
    }));
    // The shell's own process plays nothing; its child does, and the walk up through /proc finds it,
    // and the test program above the shell as well.
    EXPECT_TRUE(service.isPlayingAudio(player.parentPid()));
    EXPECT_TRUE(service.isPlayingAudio(::getpid()));
    EXPECT_FALSE(service.isPlayingAudio(0));
}

TEST(SystemAudioWithoutServer, VolumeTurnsIntoKeysAndTheStatusSaysSo) {
    auto poster = std::make_shared<FakeEventPoster>();
    PlatformSystemAudioPowerService service(PlatformSystemAudioPowerService::Dependencies{
        .audio =
            std::make_shared<PulseAudio>(PulseAudio::Options{.server = "unix:/nonexistent/tavlin-pulse"}),
        .poster = poster});

    const SystemVolumeResult full = service.setVolume(1.0, std::nullopt, true);
    EXPECT_FALSE(full.error);
    EXPECT_EQ(full.state, (SystemVolumeState{-1, 0, false}));
    EXPECT_EQ(volumeUpPresses(*poster), 8);

    const SystemVolumeResult status = service.setVolume(std::nullopt, std::nullopt, false);
    EXPECT_EQ(status.error, "找不到默认音频输出设备");
    EXPECT_EQ(status.state, (SystemVolumeState{-1, 0, false}));
}

}  // namespace
}  // namespace tavlin
