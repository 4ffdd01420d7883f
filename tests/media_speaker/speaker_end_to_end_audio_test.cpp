// The speaker bridge and the aura behind the real server, on the PulseAudio of scripts/test-env.sh: a tone
// played into the default sink reaches a simulated phone as speaker frames, and as aura levels.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <vector>

#include "TavlinMac/media/speaker/ambient_audio_aura.h"
#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/pulse/pulse_audio.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/media_speaker/speaker_test_fakes.h"
#include "tests/media_speaker/tone_player.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using pulse_test::sinkName;

class SpeakerEndToEndAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
        power->running = true;
        speaker = WirelessSpeakerBridge::make({capture, std::make_shared<PulseFallbackAudioCapture>(capture),
                                               power, [](double rate) { return makeSwrResampler(rate); }});
        aura =
            AmbientAudioAura::make({capture, power, fakes.wirelessMicService, fakes.wirelessCameraService});
        auto services = fakes.services();
        services.wirelessSpeakerService = speaker;
        services.ambientAudioAuraService = aura;
        server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
        ASSERT_TRUE(server->start(0, 0, false).ok());
        phone = std::make_unique<SimulatedPhone>("phone-a");
        ASSERT_TRUE(phone->pairWith(*fakes.deviceStore, Clock::system()->now()));
        ASSERT_TRUE(phone->connectUDP(server->udpPort()));
        phone->sendPacket(CVPacket::heartbeat{0, 0});
        ASSERT_TRUE(phone->receivePacket(5.0));
    }
    void TearDown() override {
        if (server) server->stop();
        server.reset();
        pulse_test::pactl(std::string("set-default-sink ") + sinkName);
        for (const std::string& module : modules) pulse_test::pactl("unload-module " + module);
    }

    // The next `count` speaker frames (other packets skipped); fewer when they stop coming.
    std::vector<CVPacket::speakerAudio> frames(size_t count) {
        std::vector<CVPacket::speakerAudio> out;
        while (out.size() < count) {
            auto packet = phone->receivePacket(5.0);
            if (!packet) break;
            if (const auto* frame = packet->get<CVPacket::speakerAudio>()) out.push_back(*frame);
        }
        return out;
    }
    // The frequency of the left channel of audio frames.
    static double frequencyOf(const std::vector<CVPacket::speakerAudio>& frames) {
        std::vector<float> left;
        for (const auto& frame : frames) {
            if (frame.payload.size() != 960) continue;
            for (size_t i = 0; i + 3 < frame.payload.size(); i += 4)
                left.push_back(
                    float(int16_t(uint16_t(frame.payload[i]) | uint16_t(frame.payload[i + 1]) << 8)));
        }
        return pulse_test::crossingFrequency(left, 48000);
    }
    // Skips frames until one carries `flags`, within a bound of frames.
    bool frameWithFlags(uint8_t flags, size_t within = 2000) {
        for (size_t i = 0; i < within; ++i) {
            const auto next = frames(1);
            if (next.empty()) return false;
            if (next[0].flags.rawValue == flags) return true;
        }
        return false;
    }

    FakeNetworkServices fakes;
    PulseThreadedConnection connection;
    std::shared_ptr<PulseSystemAudioCapture> capture = std::make_shared<PulseSystemAudioCapture>(connection);
    std::shared_ptr<OutputRunningStub> power = std::make_shared<OutputRunningStub>();
    std::shared_ptr<WirelessSpeakerBridge> speaker;
    std::shared_ptr<AmbientAudioAura> aura;
    std::shared_ptr<NetworkServer> server;
    std::unique_ptr<SimulatedPhone> phone;
    std::vector<std::string> modules;
};

TEST_F(SpeakerEndToEndAudioTest, ToneReachesThePhoneAndHostMuteMovesThePlayer) {
    pulse_test::TonePlayer player(440, sinkName);
    const auto defaultIndex = pulse_test::sinkIndex(sinkName);
    ASSERT_TRUE(
        waitUntil([&] { return pulse_test::toneSinks() == std::vector<std::string>{*defaultIndex}; }));
    phone->sendPacket(CVPacket::speakerControl{true, false, 0});
    auto first = frames(200);
    ASSERT_EQ(first.size(), 200u);
    EXPECT_EQ(first[0].seq, 1u);
    EXPECT_EQ(first[0].sampleRate, 48000u);
    EXPECT_EQ(first[0].channels, 2);
    // The tone, once the first frames (the monitor's start) have passed.
    first.erase(first.begin(), first.begin() + 50);
    EXPECT_NEAR(frequencyOf(first), 440, 5);

    // Host mute: the player moves onto the mute sink and the frames keep the tone with the mute bit.
    phone->sendPacket(CVPacket::speakerControl{true, true, 0});
    ASSERT_TRUE(frameWithFlags(CVSpeakerAudioFlags::hostMutedBit));
    const auto muteIndex = pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName);
    ASSERT_TRUE(muteIndex);
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*muteIndex});
    auto muted = frames(200);
    muted.erase(muted.begin(), muted.begin() + 50);
    for (const auto& frame : muted) EXPECT_EQ(frame.flags.rawValue & CVSpeakerAudioFlags::hostMutedBit, 1);
    EXPECT_NEAR(frequencyOf(muted), 440, 5);

    phone->sendPacket(CVPacket::speakerControl{true, false, 0});
    ASSERT_TRUE(frameWithFlags(0));
    EXPECT_TRUE(waitUntil([&] { return !pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName); }));
    EXPECT_EQ(pulse_test::toneSinks(), std::vector<std::string>{*defaultIndex});
}

TEST_F(SpeakerEndToEndAudioTest, PauseBringsKeepalives) {
    auto player = std::make_unique<pulse_test::TonePlayer>(440, sinkName);
    phone->sendPacket(CVPacket::speakerControl{true, false, 0});
    ASSERT_EQ(frames(100).size(), 100u);
    player.reset();
    EXPECT_TRUE(frameWithFlags(CVSpeakerAudioFlags::silenceBit));
    const auto next = frames(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(next[0].payload.empty());
}

TEST_F(SpeakerEndToEndAudioTest, DefaultSinkSwitchWhileStreamingIsFollowed) {
    const auto module = pulse_test::pactl("load-module module-null-sink sink_name=tavlin_test_second");
    ASSERT_TRUE(module);
    modules.push_back(std::to_string(std::stoul(*module)));
    pulse_test::TonePlayer first(440, sinkName);
    pulse_test::TonePlayer second(660, "tavlin_test_second");
    phone->sendPacket(CVPacket::speakerControl{true, false, 0});
    auto before = frames(150);
    before.erase(before.begin(), before.begin() + 50);
    EXPECT_NEAR(frequencyOf(before), 440, 5);
    ASSERT_TRUE(pulse_test::pactl("set-default-sink tavlin_test_second"));
    // The rebuilt tap starts its frames from sequence 1 again.
    std::vector<CVPacket::speakerAudio> after;
    for (size_t i = 0; i < 4000 && after.empty(); ++i) {
        const auto next = frames(1);
        ASSERT_FALSE(next.empty());
        if (next[0].seq == 1) after = next;
    }
    ASSERT_FALSE(after.empty());
    // What the old output still had queued on a busy machine may come first; within two seconds of
    // frames the new output's tone is all there is.
    double frequency = 0;
    for (int window = 0; window < 4 && std::abs(frequency - 660) > 5; ++window) {
        auto rest = frames(100);
        ASSERT_EQ(rest.size(), 100u);
        frequency = frequencyOf(rest);
    }
    EXPECT_NEAR(frequency, 660, 5);
}

TEST_F(SpeakerEndToEndAudioTest, AuraSendsBassForALowToneAndStopsWhenTheMicrophoneIsDemanded) {
    pulse_test::TonePlayer player(60, sinkName);
    aura->setEnabled(true);
    bool bass = false;
    for (int i = 0; i < 200 && !bass; ++i) {
        const auto packet = phone->receivePacket(5.0);
        ASSERT_TRUE(packet);
        if (const auto* update = packet->get<CVPacket::audioAura>())
            bass = update->active && update->bass > 0;
    }
    ASSERT_TRUE(bass);
    WirelessMicService::StatusSnapshot demanded;
    demanded.isDemandingAudio = true;
    fakes.wirelessMicService->setStatus(demanded);
    // Exactly one off update, then no more.
    bool off = false;
    for (int i = 0; i < 200 && !off; ++i) {
        const auto packet = phone->receivePacket(5.0);
        ASSERT_TRUE(packet);
        if (const auto* update = packet->get<CVPacket::audioAura>()) off = !update->active;
        if (off) {
            EXPECT_EQ(*packet->get<CVPacket::audioAura>(), (CVPacket::audioAura{false, 0, 0}));
        }
    }
    ASSERT_TRUE(off);
    for (const auto& packet : phone->receivePacketsUntilQuiet(0.3)) {
        EXPECT_FALSE(packet.get<CVPacket::audioAura>());
    }
}

TEST_F(SpeakerEndToEndAudioTest, AuraKeepsSendingLevelsWhileTheSpeakerMutesTheHost) {
    // Whether the output plays is the sound server's answer, as in the program.
    power->useSoundSystem(std::make_shared<PulseAudio>());
    pulse_test::TonePlayer player(60, sinkName);
    const auto defaultIndex = pulse_test::sinkIndex(sinkName);
    ASSERT_TRUE(
        waitUntil([&] { return pulse_test::toneSinks() == std::vector<std::string>{*defaultIndex}; }));
    aura->setEnabled(true);
    bool on = false;
    for (int i = 0; i < 200 && !on; ++i) {
        const auto packet = phone->receivePacket(5.0);
        ASSERT_TRUE(packet);
        if (const auto* update = packet->get<CVPacket::audioAura>()) on = update->active;
    }
    ASSERT_TRUE(on);

    phone->sendPacket(CVPacket::speakerControl{true, true, 0});
    ASSERT_TRUE(waitUntil([&] {
        const auto mute = pulse_test::sinkIndex(PulseSystemAudioCapture::muteSinkName);
        return mute && pulse_test::toneSinks() == std::vector<std::string>{*mute};
    }));
    // Two seconds of updates with the player on the mute sink: every one active.
    size_t updates = 0;
    for (int i = 0; i < 20000 && updates < 30; ++i) {
        const auto packet = phone->receivePacket(5.0);
        ASSERT_TRUE(packet);
        const auto* update = packet->get<CVPacket::audioAura>();
        if (!update) continue;
        EXPECT_TRUE(update->active);
        ++updates;
    }
    EXPECT_EQ(updates, 30u);
}

}  // namespace
}  // namespace tavlin
