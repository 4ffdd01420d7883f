// The phone starts the microphone just as the desktop starts playing with the aura on, against the
// PulseAudio of scripts/test-env.sh with a desktop's module-switch-on-connect, which hands the streams to a
// device that appears: the aura's capture of system sound stays on the output's monitor, and it never counts
// as somebody recording the microphone. Twenty times in a row (the microphone published anew each time, while
// the capture runs) the answer is "standby", no microphone demand reaches the phone before the answer to its
// next heartbeat, and the capture stream is on the output's monitor.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/app/virtual_microphone.h"
#include "TavlinMac/commands/command_context.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/media/speaker/ambient_audio_aura.h"
#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/pulse/pulse_audio.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/commands/command_fixture.h"
#include "tests/media_speaker/tone_player.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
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

class MicStartBesideAuraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
        mic = makeVirtualMicrophone(connection, state.path());
        PlatformSystemAudioPowerService::Dependencies power;
        power.audio = std::make_shared<PulseAudio>();
        aura = AmbientAudioAura::make({capture, std::make_shared<PlatformSystemAudioPowerService>(std::move(power)),
                                       mic, fakes.wirelessCameraService});
        auto services = fakes.services();
        services.wirelessMicService = mic;
        services.ambientAudioAuraService = aura;
        server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
        ApiRouter::Services routes;
        routes.server = server;
        auto commands = std::make_shared<CommandContext>(*makeCommandContext(server, nullptr, nullptr, nullptr));
        commands->engine = std::make_shared<RecordingCommandEngine>(std::make_shared<FakeCallLog>());
        addCommandRoutes(routes, commands);
        router = std::make_shared<ApiRouter>(std::move(routes));
        installApiRouter(*server, router);
        ASSERT_TRUE(server->start(0, 0, false).ok());
        std::weak_ptr<NetworkServer> weak = server;
        mic->setOnMicDemandChanged([weak](bool active) {
            if (auto s = weak.lock()) s->broadcastMicDemand(active);
        });
        ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
        ASSERT_TRUE(phone.connect(server->tcpPort()));
        ASSERT_TRUE(phone.connectUDP(server->udpPort()));
        originalSource = std::string(pulse_test::sinkName) + ".monitor";
        ASSERT_TRUE(pulse_test::pactl("set-default-source " + originalSource));
        ASSERT_TRUE(pulse_test::pactl(std::string("set-default-sink ") + pulse_test::sinkName));
        // As on a desktop: a device that appears takes the streams over.
        const auto module = pulse_test::pactl("load-module module-switch-on-connect");
        ASSERT_TRUE(module);
        switchModule = std::to_string(std::stoul(*module));
    }
    void TearDown() override {
        if (mic) {
            command("mic_stop");
            std::promise<ServiceActionResult> answer;
            mic->uninstallDriver([&](ServiceActionResult r) { answer.set_value(std::move(r)); });
            answer.get_future().get();
        }
        if (aura) aura->stop();
        if (server) {
            server->stop();
            for (int i = 0; i < 3; ++i) server->drainQueues();
        }
        if (aura) aura->settle();
        if (!switchModule.empty()) pulse_test::pactl("unload-module " + switchModule);
        if (!originalSource.empty()) pulse_test::pactl("set-default-source " + originalSource);
    }

    // Installing and removing the devices takes the sound server several round trips, which a loaded
    // machine stretches well past the phone's usual wait; no answer at all reads as an error object.
    nlohmann::json command(const std::string& action) {
        const auto request = phone.buildRequest("POST", "/api/v2/cmd", nlohmann::json{{"action", action}}.dump());
        if (!phone.send(request)) return {{"error", "not sent"}};
        const auto response = phone.readResponse(30.0);
        if (!response) return {{"error", "no answer"}};
        return response->json();
    }

    PulseThreadedConnection connection;
    std::shared_ptr<PulseSystemAudioCapture> capture = std::make_shared<PulseSystemAudioCapture>(connection);
    TempDir state;
    std::shared_ptr<MicBridge> mic;
    std::shared_ptr<AmbientAudioAura> aura;
    FakeNetworkServices fakes;
    std::shared_ptr<NetworkServer> server;
    std::shared_ptr<ApiRouter> router;
    SimulatedPhone phone{"phone-mic"};
    std::string originalSource;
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
            // The aura's capture, once it runs, records the output's monitor.
            ASSERT_TRUE(waitUntil([&] { return captureSource().has_value(); }));
            EXPECT_EQ(captureSource(), monitor);
            const auto stopped = command("mic_stop");
            EXPECT_EQ(stopped["ok"], true) << stopped.dump();
            std::promise<ServiceActionResult> removed;
            mic->uninstallDriver([&](ServiceActionResult r) { removed.set_value(std::move(r)); });
            EXPECT_TRUE(removed.get_future().get().ok);
        }
        // Nothing plays: the aura lets its capture go before the next round.
        ASSERT_TRUE(waitUntil([&] { return !captureSource().has_value(); }));
        phone.receivePacketsUntilQuiet(0.05);
    }
}

}  // namespace
}  // namespace tavlin
