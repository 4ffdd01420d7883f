// State broadcasts: repeats at their delays on a manual clock, suppression by a newer broadcast of
// the same kind or a stop, the per-phone records, and the send path's fresh number per datagram.
#include <gmock/gmock.h>

#include <future>
#include <set>

#include "tests/transport/network_server_udp_fixture.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;

class BroadcastTest : public UdpServerTest {
  protected:
    // Two phones, each through its first heartbeat.
    void connectPhones() {
        a = pairPhone("phone-a");
        b = pairPhone("phone-b");
        heartbeat(*a, 0);
        heartbeat(*b, 0);
    }

    std::unique_ptr<SimulatedPhone> a, b;
};

TEST_F(BroadcastTest, RepeatsComeAtTheirDelaysEachWithItsOwnNumber) {
    connectPhones();
    struct Case {
        const char* name;
        std::function<void()> broadcast;
        std::vector<double> repeatsAt;  // seconds after the broadcast
        CVPacket packet;
    };
    const std::vector<Case> cases = {
        {"micState",
         [&] {
             server->broadcastMicState({true, true, false, false, true, false});
         },
         {0.040},
         CVPacket::micState{true, false, false, true}},
        {"micDemand", [&] { server->broadcastMicDemand(true); }, {0.035}, CVPacket::micDemand{true}},
        {"camState",
         [&] {
             server->broadcastCameraState({true, true, true, false, true, true, false, 30});
         },
         {0.040},
         CVPacket::camState{true, true, false, true, true}},
        {"camDemand",
         [&] { server->broadcastCameraDemand(true); },
         {0.060, 0.220},
         CVPacket::camDemand{true}},
        {"sessionState",
         [&] {
             server->updateSessionMode({false, false, true});
         },
         {0.035},
         CVPacket::sessionState{CVSessionMode::desktop, true}},
        {"siriState", [&] { server->broadcastSiriState(false); }, {0.035}, CVPacket::siriState{false}},
    };
    for (const auto& c : cases) {
        c.broadcast();
        EXPECT_EQ(drained(*a), std::vector{c.packet}) << c.name << " at once";
        double at = 0;
        for (double due : c.repeatsAt) {
            scheduler->advance(due - 0.001 - at);
            EXPECT_TRUE(drained(*a).empty()) << c.name << " early";
            scheduler->advance(0.001);
            at = due;
            EXPECT_EQ(drained(*a), std::vector{c.packet}) << c.name << " at " << due;
        }
        scheduler->advance(1);
        EXPECT_TRUE(drained(*a).empty()) << c.name << " after";
        EXPECT_EQ(drained(*b).size(), c.repeatsAt.size() + 1) << c.name;
    }
    const auto& seqs = a->receivedFrameSeqs();
    EXPECT_EQ(std::set<uint64_t>(seqs.begin(), seqs.end()).size(), seqs.size());
    EXPECT_EQ(a->rejectedFrames(), 0u);
    EXPECT_EQ(scheduler->pending(), 0u);
}

TEST_F(BroadcastTest, ANewerBroadcastOfTheSameKindSuppressesTheOlderOnesRepeat) {
    connectPhones();
    server->broadcastMicState({true, false, false, false, false, false});
    EXPECT_EQ(drained(*a).size(), 1u);
    scheduler->advance(0.010);
    server->broadcastMicState({true, false, false, false, true, false});
    const CVPacket second = CVPacket::micState{true, false, false, true};
    EXPECT_EQ(drained(*a), std::vector{second});
    scheduler->advance(0.035);  // 45 ms after the first: its repeat is not sent
    EXPECT_TRUE(drained(*a).empty());
    scheduler->advance(0.005);  // 40 ms after the second
    EXPECT_EQ(drained(*a), std::vector{second});

    // Other kinds are not affected.
    server->broadcastCameraDemand(true);
    server->broadcastMicDemand(false);
    scheduler->advance(0.3);
    EXPECT_THAT(kinds(drained(*a)),
                ElementsAre("camDemand", "micDemand", "micDemand", "camDemand", "camDemand"));
}

TEST_F(BroadcastTest, AnImmediateSendThatHasNotRunYetIsSuppressedToo) {
    connectPhones();
    // Hold the UDP queue so that both immediate sends are still pending when the second call comes.
    std::promise<void> release;
    auto held = release.get_future().share();
    server->dispatchOnUDPQueue([held] { held.wait(); });
    server->broadcastMicDemand(true);
    server->broadcastMicDemand(false);
    release.set_value();
    EXPECT_EQ(drained(*a), std::vector<CVPacket>{CVPacket::micDemand{false}});
}

TEST_F(BroadcastTest, AStopDropsEveryPendingRepeat) {
    connectPhones();
    server->broadcastCameraDemand(true);
    server->broadcastMicState({});
    server->broadcastSiriState(true);
    EXPECT_EQ(drained(*a).size(), 3u);
    server->stop();
    scheduler->advance(1);
    EXPECT_TRUE(drained(*a).empty());
    // And a stopped server sends nothing at all.
    server->broadcastCameraDemand(true);
    server->broadcastPacket(CVPacket::audioAura{true, 1, 2});
    EXPECT_TRUE(drained(*a).empty());
    EXPECT_EQ(scheduler->pending(), 0u);
}

TEST_F(BroadcastTest, ABroadcastToNobodyStillSuppressesThePendingRepeat) {
    connectPhones();
    server->broadcastMicDemand(true);
    EXPECT_EQ(drained(*a).size(), 1u);
    EXPECT_EQ(drained(*b).size(), 1u);
    // The phones are gone from the address book before the repeat is due.
    auto book = server->withStateForTesting(
        [](NetworkServer::ServerState& s) { return std::exchange(s.latestUDPByDevice, {}); });
    server->broadcastMicDemand(false);
    server->withStateForTesting([&](NetworkServer::ServerState& s) { s.latestUDPByDevice = book; });
    scheduler->advance(0.1);
    EXPECT_TRUE(drained(*a).empty());
    EXPECT_TRUE(drained(*b).empty());
}

TEST_F(BroadcastTest, APhoneWithoutASessionKeyIsSkipped) {
    connectPhones();
    ASSERT_TRUE(fakes.deviceStore->removeDevice("phone-a"));
    server->broadcastPacket(CVPacket::eyedropperColor{true, 1, 2, 3});
    EXPECT_TRUE(drained(*a).empty());
    EXPECT_EQ(drained(*b), (std::vector<CVPacket>{CVPacket::eyedropperColor{true, 1, 2, 3}}));
}

TEST_F(BroadcastTest, SessionModeRecordsAndRepublishes) {
    server->stop();
    startServer(true);
    connectPhones();
    fakes.advertiser->clearCalls();

    server->updateSessionMode({false, true, false});
    EXPECT_EQ(drained(*a), (std::vector<CVPacket>{CVPacket::sessionState{CVSessionMode::locked, true}}));
    std::vector<std::string> updates;
    for (const auto& call : fakes.advertiser->calls()) {
        if (call.rfind("update", 0) == 0) updates.push_back(call.substr(call.find(' ', 7) + 1));
    }
    const uint16_t tcp = server->tcpPort(), udp = server->udpPort();
    EXPECT_THAT(updates, ElementsAre("v=2 os=mac m=l udp=" + std::to_string(udp) +
                                         " tcp=" + std::to_string(tcp) + " ip=192.0.2.10 n=Test Mac",
                                     "v=2 os=mac m=l n=Test Mac"));
    // The same mode again is not republished, but still broadcast.
    fakes.advertiser->clearCalls();
    server->updateSessionMode({false, true, false});
    EXPECT_TRUE(fakes.advertiser->calls().empty());
    EXPECT_EQ(drained(*b).size(), 2u);

    // The broadcast recorded (locked, secure input off) for the phone: its next heartbeat, locked
    // with secure input reported on, still carries the session state.
    fakes.injectionEngine->setSessionSecurityState({false, true, false});
    scheduler->advance(1);
    heartbeat(*a, 5);  // refreshes the cache
    EXPECT_THAT(kinds(heartbeat(*a, 6)), ElementsAre("ack", "sessionState"));
}

TEST_F(BroadcastTest, FrontApplicationChange) {
    connectPhones();
    fakes.injectionEngine->setMediaSceneStatus({true, false, 0.5f});
    fakes.log->clear();
    server->frontAppChanged({"com.example.player", "Player", 7, "Movie"});
    const auto got = drained(*a);
    EXPECT_EQ(got, (std::vector<CVPacket>{CVPacket::ack{0, 0, "Player", "com.example.player", true,
                                                        CVTransportKind::lan, "Movie"},
                                          CVPacket::mediaState{true, false, 0.5f}}));
    EXPECT_EQ(drained(*b).size(), 2u);
    EXPECT_TRUE(fakes.log->contains("injection.mediaScene com.example.player bypass=1"));
    EXPECT_TRUE(fakes.log->contains("presenter.frontApp com.example.player"));

    // The media broadcast recorded video as active: the next heartbeat's probe reports it again.
    fakes.injectionEngine->setMediaSceneStatus({});
    EXPECT_THAT(kinds(heartbeat(*a, 9)), ElementsAre("ack", "mediaState"));
}

TEST_F(BroadcastTest, FrontApplicationChangeWhileLockedNamesNoApplication) {
    connectPhones();
    fakes.injectionEngine->setSessionSecurityState({false, true, false});
    server->frontAppChanged({"com.example.mail", "Mail", 8, "Inbox — 3 unread"});
    const auto acks = only<CVPacket::ack>(drained(*a));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0], (CVPacket::ack{0, 0, "", "", true, CVTransportKind::lan, ""}));
}

TEST_F(BroadcastTest, FrontApplicationChangeWithNobodyConnectedDoesNothing) {
    fakes.log->clear();
    server->frontAppChanged({"com.example.player", "Player", 7, "Movie"});
    settle();
    EXPECT_TRUE(fakes.log->linesStartingWith("injection.mediaScene").empty());
    EXPECT_TRUE(fakes.log->linesStartingWith("presenter.frontApp").empty());
}

TEST_F(BroadcastTest, ServiceHooksBecomePackets) {
    connectPhones();
    ASSERT_TRUE(fakes.cursorTerrainObserver->callback.emit(1, 0x05));
    ASSERT_TRUE(fakes.eyedropperService->callback.emit(true, 10, 20, 30));
    ASSERT_TRUE(fakes.ambientAudioAuraService->callback.emit(true, 40, 50));
    ASSERT_TRUE(fakes.stagePresenterService->callback.emit(true, 3, 12));
    ASSERT_TRUE(fakes.cursorTerrainObserver->callback.emit(9, 0));  // no such cursor kind: nothing
    const std::vector<CVPacket> expected = {
        CVPacket::cursorTerrain{CVCursorTerrainKind::iBeam, 0x05},
        CVPacket::eyedropperColor{true, 10, 20, 30},
        CVPacket::audioAura{true, 40, 50},
        CVPacket::presenterState{true, 3, 12},
    };
    EXPECT_EQ(drained(*a), expected);
    EXPECT_EQ(drained(*b), expected);
}

}  // namespace
}  // namespace tavlin
