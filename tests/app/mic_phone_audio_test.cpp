// The phone's microphone end to end: a simulated phone installs and starts the virtual microphone
// through the command route, sends its PCM as audio packets over loopback UDP, and a recorder of the
// default source of the PulseAudio of scripts/test-env.sh hears it at 48 kHz; the phone is told when
// recording starts and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/app/mic_phone_fixture.h"
#include "tests/support/mic_host/pulse_recorder.h"
#include "tests/support/mic_host/tone.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

constexpr const char* kMicSource = "com.corvane.pro.mic.input";
constexpr const char* kFeedSink = "com.corvane.pro.mic.feed";

std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

std::string defaultSource() {
    return trimmed(pulse_test::pactl("get-default-source").value_or(""));
}

bool listed(const std::string& kind, const std::string& name) {
    const auto text = pulse_test::pactl("list short " + kind);
    return text && text->find("\t" + name + "\t") != std::string::npos;
}

class MicPhoneTest : public MicPhoneFixture {
  protected:
    void SetUp() override {
        MicPhoneFixture::SetUp();
        if (HasFatalFailure()) return;
        serve(fakes.services());
        if (HasFatalFailure()) return;
        phone.sendPacket(CVPacket::heartbeat{1, 0});
    }

    // Waits for a demand packet saying `active`, skipping every other packet.
    bool demandArrives(bool active) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto packet = phone.receivePacket(1.0);
            if (!packet) continue;
            if (const auto* demand = std::get_if<CVPacket::micDemand>(&packet->value);
                demand && demand->active == active)
                return true;
        }
        return false;
    }

    // Sends `seconds` of a 440 Hz tone sampled at 16 kHz in packets of 10 ms, at the pace a phone does.
    void sendTone(double seconds) {
        constexpr uint32_t rate = 16000;
        constexpr size_t perPacket = rate / 100;
        auto due = std::chrono::steady_clock::now();
        for (size_t packet = 0; packet < size_t(seconds * 100); ++packet) {
            phone.sendPacket(
                CVPacket::audioPCM{3, sequence++, rate, test::tonePCM(440, rate, perPacket, sample)});
            due += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(due);
        }
    }

    uint32_t sequence = 1;
    uint64_t sample = 0;
};

TEST_F(MicPhoneTest, ThePhonesPCMReachesARecorderOfTheDefaultSource) {
    auto reply = command("mic_install");
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["message"], "installed");
    EXPECT_TRUE(listed("sources", kMicSource));
    EXPECT_TRUE(listed("sinks", kFeedSink));

    reply = command("mic_start");
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["message"], "standby");
    ASSERT_EQ(defaultSource(), kMicSource);

    auto recorder = std::make_unique<test::PulseRecorder>(defaultSource());
    ASSERT_TRUE(recorder->recording());
    ASSERT_TRUE(demandArrives(true));
    sendTone(1.5);
    const std::vector<float> recorded = recorder->stop();
    recorder.reset();
    EXPECT_TRUE(demandArrives(false));

    // The tone from after the prefill on, at its own frequency and level.
    const auto start =
        std::find_if(recorded.begin(), recorded.end(), [](float s) { return std::fabs(s) > 0.05f; });
    ASSERT_NE(start, recorded.end()) << "nothing of the tone was heard";
    const auto from = std::min(recorded.end(), start + 4800);
    const std::vector<float> tone(from, std::min(recorded.end(), from + 24000));
    ASSERT_GE(tone.size(), 12000u) << "too little of the tone was heard";
    EXPECT_NEAR(test::toneFrequency(tone), 440, 10);
    const float peak = *std::max_element(tone.begin(), tone.end());
    EXPECT_NEAR(peak, 0.5, 0.05);

    reply = command("mic_stop");
    EXPECT_EQ(reply["message"], "stopped");
    EXPECT_EQ(defaultSource(), originalSource);

    EXPECT_EQ(uninstallMicDriver(*mic), (ServiceActionResult{true, "removed", std::nullopt}));
    EXPECT_FALSE(listed("sources", kMicSource));
    reply = command("mic_status");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["message"], "driver_missing");
}

}  // namespace
}  // namespace tavlin
