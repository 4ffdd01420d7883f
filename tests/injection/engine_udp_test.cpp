// The engine behind the server's real receive path: a paired phone's sealed packets over loopback end
// up as posted events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/pointer_acceleration.h"
#include "tests/injection/engine_rig.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;

class EngineOverUdp : public ::testing::Test {
  protected:
    void SetUp() override {
        auto services = fakes.services();
        services.clock = clock;
        services.injectionEngine = rig.engine;
        server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
        ASSERT_TRUE(server->start(0, 0, false).ok());
        phone = std::make_unique<SimulatedPhone>("phone-a", clock);
        ASSERT_TRUE(phone->pairWith(*fakes.deviceStore, clock->now()));
        ASSERT_TRUE(phone->connectUDP(server->udpPort()));
    }

    void TearDown() override {
        if (!server) return;
        server->stop();
        server->drainQueues();
        server.reset();
    }

    // Waits for the datagrams to arrive (a guard against a lost one, not a pacing sleep).
    bool waitForLines(size_t count) {
        return waitUntil([&] { return rig.lines().size() >= count; });
    }

    EngineRig rig;
    FakeNetworkServices fakes;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<NetworkServer> server;
    std::unique_ptr<SimulatedPhone> phone;
};

TEST_F(EngineOverUdp, MovesAndClicksFromThePhoneArePosted) {
    phone->sendPacket(CVPacket::move{6, -2, 8});
    ASSERT_TRUE(waitForLines(2));  // the first move of a burst warps, then moves
    const double gain = CVPhysics::pointerGain(std::hypot(6.0, 2.0));
    const MouseEvent moved = rig.poster->mouseEvents().at(0);
    EXPECT_NEAR(moved.position.x, 500 + 6 * gain, 1e-9);
    EXPECT_NEAR(moved.position.y, 300 - 2 * gain, 1e-9);

    rig.poster->clear();
    phone->sendPacket(CVPacket::button{CVMouseButton::left, CVButtonAction::click, 0});
    ASSERT_TRUE(waitForLines(2));
    const auto clicks = rig.poster->mouseEvents();
    EXPECT_EQ(clicks.at(0).type, EventType::leftMouseDown);
    EXPECT_EQ(clicks.at(1).type, EventType::leftMouseUp);
    EXPECT_EQ(clicks.at(1).clickState, 1);
}

TEST_F(EngineOverUdp, StoppingTheServerReleasesWhatThePhoneHolds) {
    phone->sendPacket(CVPacket::button{CVMouseButton::left, CVButtonAction::down, 0});
    ASSERT_TRUE(waitForLines(1));
    rig.poster->clear();
    server->stop();
    EXPECT_THAT(rig.lines(), ElementsAre("MOUSE LEFT_UP 500.0 300.0 n=1 cs=1 p=0.0", "KEY FLAGS 55 flags=0x0",
                                         "KEY FLAGS 56 flags=0x0", "KEY FLAGS 57 flags=0x0",
                                         "KEY FLAGS 58 flags=0x0", "KEY FLAGS 59 flags=0x0"));
}

}  // namespace
}  // namespace tavlin
