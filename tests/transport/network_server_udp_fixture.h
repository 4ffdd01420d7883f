#pragma once

// A running server on loopback with recording fakes, a manual clock driving its delayed work, and
// phones paired through its device store.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/wait_until.h"

namespace tavlin {

class UdpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakes.frontAppMonitor->setSnapshot({"com.example.editor", "Editor", 42, "Notes.txt"});
        startServer(false);
    }

    void TearDown() override {
        if (!server) return;
        server->stop();
        // Nothing of ours is left on the queues, so the server goes on this thread.
        settle();
        server.reset();
    }

    void startServer(bool bonjour) {
        auto services = fakes.services();
        services.clock = clock;
        services.network = network;
        server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
        scheduler = std::make_unique<ManualScheduler>(clock, [this](ManualScheduler::Task task) {
            server->dispatchOnUDPQueue(std::move(task));
            server->drainQueues();
        });
        server->setDelayedDispatch(scheduler->dispatcher());
        ASSERT_TRUE(server->start(0, 0, bonjour).ok());
    }

    std::unique_ptr<SimulatedPhone> pairPhone(const std::string& deviceID,
                                              const char* localAddress = "127.0.0.1") {
        auto phone = std::make_unique<SimulatedPhone>(deviceID, clock);
        EXPECT_TRUE(phone->pairWith(*fakes.deviceStore, clock->now()));
        EXPECT_TRUE(phone->connectUDP(server->udpPort(), localAddress));
        return phone;
    }

    uint64_t nowMs() const { return static_cast<uint64_t>(clock->now() * 1000); }

    // Sends a heartbeat and collects the answers (the probe's media state included).
    std::vector<CVPacket> heartbeat(SimulatedPhone& phone, uint32_t seq, uint64_t clientTimeMs = 0) {
        phone.sendPacket(CVPacket::heartbeat{seq, clientTimeMs});
        return answers(phone);
    }

    // What reaches the phone until the server is idle and nothing more arrives.
    std::vector<CVPacket> answers(SimulatedPhone& phone) {
        std::vector<CVPacket> out;
        if (auto first = phone.receivePacket(3.0)) out.push_back(std::move(*first));
        settle();
        for (auto& p : phone.receivePacketsUntilQuiet(0.1)) out.push_back(std::move(p));
        return out;
    }

    // Both queues idle, twice, so that work one queue hands to the other has run too.
    void settle() {
        for (int i = 0; i < 3; ++i) server->drainQueues();
    }

    // Waits (for I/O, not for time) until the condition holds.
    static bool waitUntil(const std::function<bool()>& condition, double seconds = 20.0) {
        return tavlin::waitUntil(condition, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    }

    size_t enginePackets() const { return fakes.injectionEngine->packets().size(); }

    size_t registeredFlows() const {
        return server->withStateForTesting(
            [](const NetworkServer::ServerState& s) { return s.activeUDPConnections.size(); });
    }

    // Sends a move of its own and waits until the engine has it: every datagram the phone sent
    // before it has been handled by then.
    void sendMarker(SimulatedPhone& phone) {
        const CVPacket marker = CVPacket::move{0, 0, ++markers_};
        phone.sendPacket(marker);
        ASSERT_TRUE(waitUntil([&] {
            const auto packets = fakes.injectionEngine->packets();
            return std::find(packets.begin(), packets.end(), marker) != packets.end();
        }));
    }

    // What has reached the phone once the server is idle.
    std::vector<CVPacket> drained(SimulatedPhone& phone) {
        settle();
        return phone.receivePacketsUntilQuiet(0.05);
    }

    static std::vector<std::string> kinds(const std::vector<CVPacket>& packets) {
        std::vector<std::string> out;
        for (const auto& p : packets) out.push_back(packetKindName(p));
        return out;
    }

    template <class Case>
    static std::vector<Case> only(const std::vector<CVPacket>& packets) {
        std::vector<Case> out;
        for (const auto& p : packets) {
            if (const auto* c = p.get<Case>()) out.push_back(*c);
        }
        return out;
    }

    FakeNetworkServices fakes;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The interfaces the server classifies the phones' links by: this machine's unless a test says.
    NetworkSystem network;
    std::unique_ptr<ManualScheduler> scheduler;
    std::shared_ptr<NetworkServer> server;

  private:
    uint16_t markers_ = 60000;
};

}  // namespace tavlin
