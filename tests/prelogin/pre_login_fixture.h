#pragma once

// The agent's server over loopback: phones paired with an application store whose mirror sits in the
// users folder, the agent's read-only store over that folder, a pre-login engine posting into a
// recording poster, a recording advertiser and a manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/fake_service_advertiser.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {

class PreLoginServerTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (server) server->stop();
    }

    std::filesystem::path users() const { return dir.path() / "users"; }

    // Pairs the phones with the user's program and builds the agent over its mirror.
    void build(const std::vector<std::string>& phoneIDs = {"phone-1"}) {
        std::filesystem::create_directories(users() / "0");
        DeviceStore::Options options;
        options.stateDirectory = dir.path() / "state";
        options.sharedMirror = users() / "0" / "devices.json";
        options.clock = clock;
        DeviceStore app(options);
        for (const auto& id : phoneIDs) {
            phones.push_back(std::make_unique<SimulatedPhone>(id, clock));
            ASSERT_TRUE(phones.back()->pairWith(app, clock->now()));
        }
        app.flush();
        ASSERT_TRUE(app.refreshSharedMirror());

        store = DeviceStore::initForPreLogin(users(), DeviceStore::OwnershipEnforcement::automatic,
                                             std::nullopt, clock);
        InjectionEngineDependencies engineDependencies;
        engineDependencies.poster = poster;
        engineDependencies.hooks.keys = keyHandler;
        engine = std::make_shared<InjectionEngineCore>(true, engineDependencies);
        PreLoginServer::Dependencies dependencies;
        dependencies.deviceStore = store;
        dependencies.injectionEngine = engine;
        dependencies.serviceAdvertiser = advertiser;
        dependencies.accessibilityTrusted = [this] { return poster->available(); };
        dependencies.computerName = [] { return std::string("Desk"); };
        dependencies.primaryIPv4 = [] { return std::optional<std::string>("192.168.1.20"); };
        dependencies.clock = clock;
        server = PreLoginServer::create(std::move(dependencies));
    }

    void start() { ASSERT_TRUE(server->start(0, 0, false).ok()); }

    SimulatedPhone& phone(size_t i = 0) { return *phones.at(i); }

    size_t flows() {
        return server->withStateForTesting(
            [](const PreLoginServer::State& s) { return s.activeUDPConnections.size(); });
    }
    size_t authenticatedFlows() {
        return server->withStateForTesting(
            [](const PreLoginServer::State& s) { return s.authenticatedUDPConnections.size(); });
    }

    // Everything the UDP queue was handed so far has been handled.
    void settle() {
        for (int i = 0; i < 2; ++i) server->drainQueues();
    }

    // Lines of the recording poster that start with `prefix`.
    std::vector<std::string> posted(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : poster->lines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    // Sends a key combination that is always allowed and waits until the engine posted it: the key
    // lane has then run everything sent before it.
    void keyMarker(SimulatedPhone& p) {
        const size_t before = posted("KEY DOWN 119 ").size();
        p.sendPacket(CVPacket::keyCombo{"end", 1});
        ASSERT_TRUE(waitUntil([&] { return posted("KEY DOWN 119 ").size() > before; }));
    }

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>();
    std::shared_ptr<FakeServiceAdvertiser> advertiser = std::make_shared<FakeServiceAdvertiser>();
    // Set before build() to take the engine's key combinations in place of its keyboard.
    std::shared_ptr<KeyHandler> keyHandler;
    std::vector<std::unique_ptr<SimulatedPhone>> phones;
    std::shared_ptr<DeviceStore> store;
    std::shared_ptr<InjectionEngineCore> engine;
    std::shared_ptr<PreLoginServer> server;
};

}  // namespace tavlin
