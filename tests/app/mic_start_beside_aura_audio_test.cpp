// The phone starts the microphone just as the desktop starts playing with the aura on, against the
// PulseAudio of scripts/test-env.sh with a desktop's module-switch-on-connect, which hands the streams to a
// device that appears: the aura's capture of system sound stays on the output's monitor, and it never counts
// as somebody recording the microphone. Twenty times in a row (the microphone published anew each time, while
// the capture runs) the answer is "standby", no microphone demand reaches the phone before the answer to its
// next heartbeat, and the capture stream is on the output's monitor.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "TavlinMac/media/speaker/ambient_audio_aura.h"
#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "platform/pulse/pulse_audio.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "tests/app/mic_phone_fixture.h"
#include "tests/media_speaker/tone_player.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

// The source the system-sound capture records (its name from `pactl list source-outputs`), none while
// there is no such stream.
std::optional<std::string> captureSource() {
    const auto outputs = pulse_test::pactl("list source-outputs");
    const auto sources = pulse_test::pactl("list short sources");
    if (!outputs || !sources) return std::nullopt;
    std::istringstream lines(*outputs);
    std::string line, source;
    while (std::getline(lines, line)) {
        const auto at = line.find("Source: ");
        if (at != std::string::npos) source = line.substr(at + 8);
        if (line.find("media.name = \"Tavlin system sound\"") == std::string::npos) continue;
        std::istringstream table(*sources);
        std::string row;
        while (std::getline(table, row)) {
            std::istringstream fields(row);
            std::string index, name;
            fields >> index >> name;
            if (index == source) return name;
        }
        return "index " + source;
    }
    return std::nullopt;
}

class MicStartBesideAuraTest : public MicPhoneFixture {
  protected:
    void SetUp() override {
        MicPhoneFixture::SetUp();
        if (HasFatalFailure()) return;
        PlatformSystemAudioPowerService::Dependencies power;
        power.audio = std::make_shared<PulseAudio>();
        aura = AmbientAudioAura::make({capture,
                                       std::make_shared<PlatformSystemAudioPowerService>(std::move(power)),
                                       mic, fakes.wirelessCameraService});
        auto services = fakes.services();
        services.ambientAudioAuraService = aura;
        serve(std::move(services));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pulse_test::pactl(std::string("set-default-sink ") + pulse_test::sinkName));
        // As on a desktop: a device that appears takes the streams over.
        const auto module = pulse_test::pactl("load-module module-switch-on-connect");
        ASSERT_TRUE(module);
        switchModule = std::to_string(std::stoul(*module));
    }
    void TearDown() override {
        if (mic) command("mic_stop");
        if (aura) aura->stop();
        MicPhoneFixture::TearDown();
        if (aura) aura->settle();
        if (!switchModule.empty()) pulse_test::pactl("unload-module " + switchModule);
    }

    std::shared_ptr<PulseSystemAudioCapture> capture = std::make_shared<PulseSystemAudioCapture>(connection);
    std::shared_ptr<AmbientAudioAura> aura;
    std::string switchModule;
};

TEST_F(MicStartBesideAuraTest, TheSystemSoundCaptureNeverPassesForARecorderOfTheMicrophone) {
    // The phone is connected (its first heartbeats have their full answers) and the aura is on.
    uint32_t seq = 0;
    for (; seq < 3; ++seq) phone.sendPacket(CVPacket::heartbeat{seq, 0});
    phone.receivePacketsUntilQuiet(0.3);
    aura->setEnabled(true);
    const std::string monitor = std::string(pulse_test::sinkName) + ".monitor";

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            // The desktop starts playing, and the phone starts its microphone right then.
            pulse_test::TonePlayer player(440, pulse_test::sinkName);
            ASSERT_TRUE(player.started());
            // The aura's capture runs by the time the microphone is published.
            ASSERT_TRUE(waitUntil([&] { return captureSource().has_value(); }));
            const auto installed = command("mic_install");
            ASSERT_EQ(installed["ok"], true) << installed.dump();
            const auto started = command("mic_start");
            EXPECT_EQ(started["ok"], true) << started.dump();
            EXPECT_EQ(started["message"], "standby") << started.dump();
            // Up to the answer to the next heartbeat, no demand.
            phone.sendPacket(CVPacket::heartbeat{seq, 0});
            bool answered = false;
            while (!answered) {
                const auto packet = phone.receivePacket(10.0);
                ASSERT_TRUE(packet) << "no answer to heartbeat " << seq;
                EXPECT_FALSE(packet->get<CVPacket::micDemand>()) << "demand before the heartbeat's answer";
                if (const auto* ack = packet->get<CVPacket::ack>()) answered = ack->seq == seq;
            }
            ++seq;
            // The aura's capture, once it runs, records the output's monitor. Read once: a change of
            // the default output may rebuild the stream, which is then briefly absent.
            std::optional<std::string> source;
            ASSERT_TRUE(waitUntil([&] { return (source = captureSource()).has_value(); }));
            EXPECT_EQ(source, monitor);
            const auto stopped = command("mic_stop");
            EXPECT_EQ(stopped["ok"], true) << stopped.dump();
            EXPECT_TRUE(uninstallMicDriver(*mic).ok);
        }
        // Nothing plays: the aura lets its capture go before the next round.
        ASSERT_TRUE(waitUntil([&] { return !captureSource().has_value(); }));
        phone.receivePacketsUntilQuiet(0.05);
    }
}

}  // namespace
}  // namespace tavlin
