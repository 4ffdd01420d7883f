#pragma once

// A paired phone that reaches the virtual microphone through the command route, against the PulseAudio
// of scripts/test-env.sh: the network server with the program's command context (its input engine,
// which these commands do not reach, records), demand reports broadcast as the coordinator does, and the
// phone connected over TCP and UDP. The user's own input is the default source, chosen explicitly: the
// server would otherwise pick the newly published microphone by itself, and there would be nothing to
// give back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/commands/command_context.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "tests/app/private_sound_server.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"

namespace tavlin {

class MicPhoneFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
        mic = makeVirtualMicrophone(connection, state.path());
    }

    // Starts the server and connects the phone; `services` are the fakes' with what the test adds.
    void serve(NetworkServer::Services services) {
        services.wirelessMicService = mic;
        server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
        ApiRouter::Services routes;
        routes.server = server;
        auto commands =
            std::make_shared<CommandContext>(*makeCommandContext(server, nullptr, nullptr, nullptr));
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
    }

    void TearDown() override {
        if (mic) uninstallMicDriver(*mic);
        if (server) {
            server->stop();
            for (int i = 0; i < 3; ++i) server->drainQueues();
        }
        if (!originalSource.empty()) pulse_test::pactl("set-default-source " + originalSource);
    }

    // Installing and removing the devices takes the sound server several round trips, which a loaded
    // machine stretches well past the phone's usual wait; no answer at all reads as an error object.
    nlohmann::json command(const std::string& action) {
        const auto request =
            phone.buildRequest("POST", "/api/v2/cmd", nlohmann::json{{"action", action}}.dump());
        if (!phone.send(request)) return {{"error", "not sent"}};
        const auto response = phone.readResponse(30.0);
        if (!response) return {{"error", "no answer"}};
        return response->json();
    }

    PulseThreadedConnection connection;
    TempDir state;
    std::shared_ptr<MicBridge> mic;
    FakeNetworkServices fakes;
    std::shared_ptr<NetworkServer> server;
    std::shared_ptr<ApiRouter> router;
    SimulatedPhone phone{"phone-mic"};
    std::string originalSource;
};

}  // namespace tavlin
