// The receive path end to end over loopback: phones paired through the store seal frames, the server
// authenticates, dispatches and answers them.
#include <gmock/gmock.h>

#include <limits>

#include "tests/support/fake_usb_network.h"
#include "tests/transport/network_server_udp_fixture.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;

class UdpReceiveTest : public UdpServerTest {};

TEST_F(UdpReceiveTest, FirstHeartbeatGetsAckAndTheFullState) {
    std::vector<ServerActivityEvent> reports;
    server->setOnActivity([&](const ServerActivityEvent& e) { reports.push_back(e); });
    fakes.wirelessMicService->setStatus({true, true, false, true, false, false});
    fakes.wirelessCameraService->setStatus({true, true, true, false, false, false, false, 30});
    auto phone = pairPhone("phone-a");

    const auto got = heartbeat(*phone, 0, nowMs() - 5);

    EXPECT_THAT(kinds(got),
                ElementsAre("ack", "sessionState", "micState", "camState", "siriState", "mediaState"));
    EXPECT_EQ(*got[0].get<CVPacket::ack>(), (CVPacket::ack{0, nowMs() - 5, "Editor", "com.example.editor",
                                                           true, CVTransportKind::lan, "Notes.txt"}));
    EXPECT_EQ(*got[1].get<CVPacket::sessionState>(), (CVPacket::sessionState{CVSessionMode::desktop, false}));
    EXPECT_EQ(*got[2].get<CVPacket::micState>(), (CVPacket::micState{true, false, true, false}));
    EXPECT_EQ(*got[3].get<CVPacket::camState>(), (CVPacket::camState{true, true, false, false, false}));
    EXPECT_EQ(*got[4].get<CVPacket::siriState>(), CVPacket::siriState{false});
    EXPECT_EQ(phone->rejectedFrames(), 0u);
    // Every answer has its own sequence number.
    const auto& seqs = phone->receivedFrameSeqs();
    EXPECT_EQ(std::set<uint64_t>(seqs.begin(), seqs.end()).size(), seqs.size());

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (ServerActivityEvent{"phone-a", CVTransportKind::lan, 5, 1}));
    const auto devices = fakes.deviceStore->pairedDevices(clock->now());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].lastSeen, clock->now());
    EXPECT_EQ(devices[0].lastTransport, CVTransportKind::lan);
}

TEST_F(UdpReceiveTest, LaterHeartbeatWithNothingChangedGetsOnlyTheAck) {
    auto phone = pairPhone("phone-a");
    heartbeat(*phone, 0);
    EXPECT_THAT(kinds(heartbeat(*phone, 3)), ElementsAre("ack"));
    // While video plays the media state comes with every heartbeat, and once more after it stopped.
    fakes.injectionEngine->setMediaSceneStatus({true, true, 0.25f});
    EXPECT_THAT(kinds(heartbeat(*phone, 4)), ElementsAre("ack", "mediaState"));
    fakes.injectionEngine->setMediaSceneStatus({});
    EXPECT_THAT(kinds(heartbeat(*phone, 5)), ElementsAre("ack", "mediaState"));
    EXPECT_THAT(kinds(heartbeat(*phone, 6)), ElementsAre("ack"));
}

TEST_F(UdpReceiveTest, RestrictedSessionHidesTheFrontApplicationAndRepeatsTheSessionState) {
    fakes.injectionEngine->setSessionSecurityState({false, true, false});
    auto phone = pairPhone("phone-a");
    for (uint32_t seq : {7u, 8u}) {
        const auto got = heartbeat(*phone, seq);
        EXPECT_THAT(kinds(got), ElementsAre("ack", "sessionState")) << seq;
        const auto ack = only<CVPacket::ack>(got).at(0);
        EXPECT_EQ(ack.frontAppName, "");
        EXPECT_EQ(ack.frontBundleID, "");
        EXPECT_EQ(ack.frontWindowTitle, "");
        EXPECT_EQ(only<CVPacket::sessionState>(got).at(0),
                  (CVPacket::sessionState{CVSessionMode::locked, true}));
    }
    EXPECT_TRUE(fakes.log->linesStartingWith("injection.mediaScene").empty());
}

TEST_F(UdpReceiveTest, TheSecurityStateComesFromACacheRefreshedOffTheQueue) {
    auto phone = pairPhone("phone-a");
    heartbeat(*phone, 0);  // fills the cache (desktop)
    fakes.injectionEngine->setSessionSecurityState({false, true, false});
    // Within 0.9 s the cache answers.
    clock->advance(0.5);
    EXPECT_THAT(kinds(heartbeat(*phone, 3)), ElementsAre("ack"));
    // The first heartbeat after that starts a refresh but is still answered from the old cache...
    clock->advance(0.5);
    EXPECT_THAT(kinds(heartbeat(*phone, 4)), ElementsAre("ack"));
    // ...and the next one sees the lock.
    EXPECT_EQ(only<CVPacket::sessionState>(heartbeat(*phone, 5)),
              (std::vector{CVPacket::sessionState{CVSessionMode::locked, true}}));
}

TEST_F(UdpReceiveTest, InputPacketsReachTheEngineWithTheirFields) {
    auto phone = pairPhone("phone-a");
    const std::vector<CVPacket> input = {
        CVPacket::move{1.5f, -2.25f, 8},
        CVPacket::scroll{0, 3, CVScrollPhase::changed, CVScrollPhase::none},
        CVPacket::button{CVMouseButton::right, CVButtonAction::click, 2},
        CVPacket::typeDelta{2, "héllo", true},
        CVPacket::keyCombo{"cmd+c", 1},
        CVPacket::micState{true, false, false, true},  // a kind this computer sends: ignored by the engine
    };
    for (const auto& p : input) phone->sendPacket(p);
    ASSERT_TRUE(waitUntil([&] { return enginePackets() == input.size(); }));
    EXPECT_EQ(fakes.injectionEngine->packets(), input);
    EXPECT_EQ(server->packetsReceived(), input.size());
}

TEST_F(UdpReceiveTest, OnlyHeartbeatsAndInputAreCounted) {
    auto phone = pairPhone("phone-a");
    sendMarker(*phone);
    const std::vector<CVPacket> uncounted = {
        CVPacket::shotFrame{false, 0, 0, 0, 1, 1},
        CVPacket::audioPCM{1, 1, 16000, std::vector<uint8_t>(64, 0)},
        CVPacket::mediaScrub{CVMediaScrubPhase::began, 4, 1},
        CVPacket::presenterPointer{CVPresenterPointerMode::laser, 0.5f, 0.5f},
        CVPacket::mixerControl{CVMixerRail::brightness, 1, -1},
        CVPacket::shieldState{false, false},
        CVPacket::speakerControl{false, false, 0},
        CVPacket::ack{},
        CVPacket::siriState{true},
    };
    for (const auto& p : uncounted) phone->sendPacket(p);
    sendMarker(*phone);
    settle();
    EXPECT_EQ(server->packetsReceived(), 2u);
    EXPECT_EQ(server->datagramDrops().total(), 0u);
}

TEST_F(UdpReceiveTest, TheSameFrameTwiceIsTakenOnce) {
    auto phone = pairPhone("phone-a");
    const auto frame = phone->sealFrame(CVPacket::move{1, 1, 1});
    phone->sendFrame(frame);
    phone->sendFrame(frame);
    sendMarker(*phone);
    EXPECT_EQ(enginePackets(), 2u);  // the move once, then the marker
    EXPECT_EQ(server->datagramDrops(), (NetworkServer::DatagramDrops{0, 0, 1, 0, 0}));
}

TEST_F(UdpReceiveTest, BadFramesAreDroppedAndCounted) {
    auto phone = pairPhone("phone-a");
    auto stranger = std::make_unique<SimulatedPhone>("stranger", clock);
    stranger->setSecret(CVCrypto::generateDeviceSecret());
    const CVPacket move = CVPacket::move{1, 1, 1};
    using Drops = NetworkServer::DatagramDrops;

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> frame;
        uint64_t Drops::*reason;
    };
    const std::vector<Case> cases = {
        {"bad tag",
         [&] {
             auto f = phone->sealFrame(move);
             f.back() ^= 0x01;
             return f;
         },
         &Drops::unopened},
        {"altered header",
         [&] {
             auto f = phone->sealFrame(move);
             f[12] ^= 0x80;  // a byte of the sequence number: still parses, no longer authenticates
             return f;
         },
         &Drops::unopened},
        {"wrong direction",
         [&] {
             return phone->sealFrame(move, phone->nextFrameSeq(),
                                     noncePrefix(CVPacketDirection::serverToClient));
         },
         &Drops::unopened},
        {"unknown device", [&] { return stranger->sealFrame(move); }, &Drops::unknownDevice},
        {"cut below the header and tag",
         [&] {
             auto f = phone->sealFrame(move);
             f.resize(34);
             return f;
         },
         &Drops::malformed},
        {"cut inside the tag",
         [&] {
             auto f = phone->sealFrame(move);
             f.pop_back();
             return f;
         },
         &Drops::unopened},
        {"wrong magic",
         [&] {
             auto f = phone->sealFrame(move);
             f[0] = 'X';
             return f;
         },
         &Drops::malformed},
        {"truncated payload",
         [&] {
             const auto payload = move.encodePayload();
             return phone->sealFramePayload(std::span(payload).first(5), phone->nextFrameSeq());
         },
         &Drops::undecodable},
    };

    sendMarker(*phone);  // the flow is authenticated: bad datagrams are only dropped now
    for (const auto& c : cases) {
        const Drops before = server->datagramDrops();
        phone->sendFrame(c.frame());
        sendMarker(*phone);
        Drops expected = before;
        expected.*c.reason += 1;
        EXPECT_EQ(server->datagramDrops(), expected) << c.name;
    }
    EXPECT_EQ(enginePackets(), cases.size() + 1);  // only the markers
    EXPECT_EQ(drained(*phone).size(), 0u);         // no answer to any of them
}

TEST_F(UdpReceiveTest, APayloadThatDoesNotDecodeNeitherMovesTheWindowNorMarksTheDeviceSeen) {
    auto phone = pairPhone("phone-a");
    const double pairedAt = clock->now();
    clock->advance(300);
    const uint64_t seq = phone->nextFrameSeq();
    const std::vector<uint8_t> garbage = {0x01, 0x00};  // a move cut after its first byte
    phone->sendFrame(phone->sealFramePayload(garbage, seq));
    ASSERT_TRUE(waitUntil([&] { return server->datagramDrops().undecodable == 1; }));
    EXPECT_EQ(fakes.deviceStore->pairedDevices(clock->now()).at(0).lastSeen, pairedAt);
    EXPECT_EQ(registeredFlows(), 0u);

    // The same number is still free for a frame that decodes.
    phone->sendFrame(phone->sealFrame(CVPacket::move{2, 2, 2}, seq));
    ASSERT_TRUE(waitUntil([&] { return enginePackets() == 1; }));
    EXPECT_EQ(fakes.deviceStore->pairedDevices(clock->now()).at(0).lastSeen, clock->now());
}

TEST_F(UdpReceiveTest, AnUnauthenticatedFirstDatagramRegistersNothingWhileAnAuthenticatedFlowSurvivesOne) {
    auto phone = pairPhone("phone-a");
    fakes.log->clear();
    phone->sendFrame(std::vector<uint8_t>(34, 0));
    ASSERT_TRUE(waitUntil([&] { return server->datagramDrops().malformed == 1; }));
    settle();
    // No flow came and went: nothing was told that a phone left.
    EXPECT_EQ(registeredFlows(), 0u);
    EXPECT_TRUE(fakes.log->lines().empty());

    sendMarker(*phone);  // the source's first authenticated frame gives it a flow
    phone->sendFrame(std::vector<uint8_t>(34, 0));
    sendMarker(*phone);
    EXPECT_EQ(registeredFlows(), 1u);
    EXPECT_FALSE(fakes.log->contains("injection.releaseAll"));
    EXPECT_THAT(kinds(heartbeat(*phone, 9)), ElementsAre("ack"));
}

TEST_F(UdpReceiveTest, PacketsWithAFloatThatIsNotFiniteReachNoService) {
    auto phone = pairPhone("phone-a");
    sendMarker(*phone);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<CVPacket> bad = {
        CVPacket::shotFrame{false, 0, nan, 0, 1, 1},
        CVPacket::shotFrame{true, 1, 0, 0, inf, 1},
        CVPacket::shotFrame{true, 1, 0, -inf, 1, 1},
        CVPacket::shotFrame{true, 1, 0, 0, 1, nan},
        CVPacket::presenterPointer{CVPresenterPointerMode::laser, inf, 0.5f},
        CVPacket::presenterPointer{CVPresenterPointerMode::laser, 0.5f, nan},
        CVPacket::mediaScrub{CVMediaScrubPhase::changed, nan, 1},
        CVPacket::mediaScrub{CVMediaScrubPhase::changed, 4, -inf},
    };
    fakes.log->clear();
    for (const auto& p : bad) phone->sendPacket(p);
    sendMarker(*phone);
    settle();
    EXPECT_EQ(server->datagramDrops().nonFinite, bad.size());
    EXPECT_EQ(server->datagramDrops().total(), bad.size());
    EXPECT_TRUE(fakes.log->linesStartingWith("selection.").empty());
    EXPECT_TRUE(fakes.log->linesStartingWith("spotlight.").empty());
    EXPECT_TRUE(fakes.log->linesStartingWith("injection.mediaScrub").empty());

    // They came from the phone all the same: its flow stays, and finite values go through.
    EXPECT_EQ(registeredFlows(), 1u);
    phone->sendPacket(CVPacket::presenterPointer{CVPresenterPointerMode::laser, 0.5f, 0.25f});
    sendMarker(*phone);
    settle();
    EXPECT_TRUE(fakes.log->contains("spotlight.update 2 0.5 0.25"));
}

TEST_F(UdpReceiveTest, EveryNumberIsHeldToItsRangeBeforeAnyServiceSeesIt) {
    auto phone = pairPhone("phone-a");
    sendMarker(*phone);
    const float most = std::numeric_limits<float>::max();
    fakes.log->clear();
    phone->sendPacket(CVPacket::move{most, -most, 65535});
    phone->sendPacket(CVPacket::keyCombo{"right", 255});
    phone->sendPacket(CVPacket::typeDelta{65535, "x", false});
    phone->sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::changed, most, most});
    phone->sendPacket(CVPacket::mixerControl{CVMixerRail::brightness, 127, most});
    phone->sendPacket(CVPacket::audioPCM{1, 1, 4'000'000'000u, {0, 0}});
    sendMarker(*phone);
    settle();

    const std::vector<CVPacket> packets = fakes.injectionEngine->packets();
    const auto has = [&](const CVPacket& p) {
        return std::find(packets.begin(), packets.end(), p) != packets.end();
    };
    EXPECT_TRUE(has(CVPacket::move{100000, -100000, 65535}));
    EXPECT_TRUE(has(CVPacket::keyCombo{"right", 60}));
    EXPECT_TRUE(has(CVPacket::typeDelta{500, "x", false}));
    EXPECT_TRUE(fakes.log->contains("injection.mediaScrub 2 100000 1.5"));
    // A scalar beyond the rail stays beyond it: no target, as the mixer reads it.
    EXPECT_TRUE(fakes.log->contains("brightness.adjust 16 none"));
    EXPECT_EQ(server->datagramDrops().outOfRange, 1u);
    EXPECT_TRUE(fakes.log->linesStartingWith("mic.ingest").empty());
}

TEST_F(UdpReceiveTest, TwoPhonesEachGetOnlyTheirOwnPackets) {
    auto a = pairPhone("phone-a");
    auto b = pairPhone("phone-b");
    const auto gotA = heartbeat(*a, 0);
    const auto gotB = heartbeat(*b, 1);
    EXPECT_EQ(gotA.size(), 6u);
    EXPECT_EQ(gotB.size(), 6u);

    server->broadcastMicDemand(true);
    EXPECT_EQ(only<CVPacket::micDemand>(drained(*a)), std::vector{CVPacket::micDemand{true}});
    EXPECT_EQ(only<CVPacket::micDemand>(drained(*b)), std::vector{CVPacket::micDemand{true}});
    // Each phone opened everything it got with its own key: nothing of the other one reached it.
    EXPECT_EQ(a->rejectedFrames(), 0u);
    EXPECT_EQ(b->rejectedFrames(), 0u);
}

TEST_F(UdpReceiveTest, InputCarriesItsPhoneAndARemovedPhonesTextsStop) {
    auto a = pairPhone("phone-a");
    auto b = pairPhone("phone-b");
    a->sendPacket(CVPacket::typeDelta{0, "from a", false});
    ASSERT_TRUE(waitUntil([&] { return enginePackets() == 1; }));
    b->sendPacket(CVPacket::typeDelta{0, "from b", false});
    ASSERT_TRUE(waitUntil([&] { return enginePackets() == 2; }));
    EXPECT_THAT(fakes.injectionEngine->packetSenders(), ElementsAre("phone-a", "phone-b"));

    ASSERT_TRUE(fakes.deviceStore->removeDevice("phone-b"));
    EXPECT_THAT(fakes.injectionEngine->textStops(), ElementsAre("phone-b"));

    // A server that is gone tells the engine nothing more.
    server->stop();
    server.reset();
    ASSERT_TRUE(fakes.deviceStore->removeDevice("phone-a"));
    EXPECT_THAT(fakes.injectionEngine->textStops(), ElementsAre("phone-b"));
}

// A phone sharing its network over the cable sits behind usb0, run by a USB tethering driver; another
// phone sits behind eth0.
class UdpUSBLinkTest : public UdpServerTest {
  protected:
    void SetUp() override {
        network = machine.system();
        UdpServerTest::SetUp();
    }

    FakeUSBNetwork machine;
};

TEST_F(UdpUSBLinkTest, APhoneBehindAUSBTetheringInterfaceIsOnUSBAndAnotherOnTheLAN) {
    std::vector<ServerActivityEvent> reports;
    server->setOnActivity([&](const ServerActivityEvent& e) { reports.push_back(e); });
    auto cabled = pairPhone("phone-usb", FakeUSBNetwork::usbPhoneAddress);
    auto wireless = pairPhone("phone-lan", FakeUSBNetwork::lanPhoneAddress);

    const auto cabledAcks = only<CVPacket::ack>(heartbeat(*cabled, 0));
    const auto wirelessAcks = only<CVPacket::ack>(heartbeat(*wireless, 0));
    ASSERT_EQ(cabledAcks.size(), 1u);
    ASSERT_EQ(wirelessAcks.size(), 1u);
    EXPECT_EQ(cabledAcks[0].transport, CVTransportKind::usb);
    EXPECT_EQ(wirelessAcks[0].transport, CVTransportKind::lan);

    // The device list and the coordinator's activity reports say the same.
    std::map<std::string, std::optional<CVTransportKind>> lastTransport;
    for (const auto& device : fakes.deviceStore->pairedDevices(clock->now()))
        lastTransport[device.id] = device.lastTransport;
    EXPECT_EQ(lastTransport["phone-usb"], CVTransportKind::usb);
    EXPECT_EQ(lastTransport["phone-lan"], CVTransportKind::lan);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].transport, CVTransportKind::usb);
    EXPECT_EQ(reports[1].transport, CVTransportKind::lan);
}

TEST_F(UdpReceiveTest, ANewSourcePortTakesOverWithoutReleasingInput) {
    auto phone = pairPhone("phone-a");
    fakes.wirelessSpeakerService->setActive(true);
    heartbeat(*phone, 0);
    const uint16_t oldPort = phone->udpLocalPort();
    ASSERT_TRUE(phone->connectUDP(server->udpPort()));
    ASSERT_NE(phone->udpLocalPort(), oldPort);
    heartbeat(*phone, 1);

    server->broadcastCameraDemand(true);
    EXPECT_EQ(only<CVPacket::camDemand>(drained(*phone)).size(), 1u);
    EXPECT_FALSE(fakes.log->contains("injection.releaseAll"));
    EXPECT_FALSE(fakes.log->contains("speaker.clientDisconnected"));
}

TEST_F(UdpReceiveTest, ActivityReportsAreThrottled) {
    std::vector<ServerActivityEvent> reports;
    server->setOnActivity([&](const ServerActivityEvent& e) { reports.push_back(e); });
    auto phone = pairPhone("phone-a");

    sendMarker(*phone);  // input is reported only when the transport is new
    sendMarker(*phone);
    heartbeat(*phone, 3);  // heartbeats at most every 1.5 s
    clock->advance(1.4);
    heartbeat(*phone, 4);
    clock->advance(0.2);
    heartbeat(*phone, 5);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (ServerActivityEvent{"phone-a", CVTransportKind::lan, std::nullopt, 1}));
    EXPECT_EQ(reports[1].packetsReceived, 5u);
}

TEST_F(UdpReceiveTest, HeartbeatLatency) {
    std::vector<std::optional<int>> latencies;
    server->setOnActivity([&](const ServerActivityEvent& e) { latencies.push_back(e.latencyMs); });
    auto phone = pairPhone("phone-a");
    struct Case {
        int64_t ageMs;  // how long ago the phone sent it; negative: in the future
        std::optional<int> latency;
    };
    const std::vector<Case> cases = {{0, 1}, {1, 1}, {499, 499}, {500, std::nullopt}, {-5, std::nullopt}};
    uint32_t seq = 10;
    heartbeat(*phone, seq++, 0);  // a client time of 0: none
    for (const auto& c : cases) {
        clock->advance(2);  // past the report interval
        heartbeat(*phone, seq++, nowMs() - c.ageMs);
    }
    ASSERT_EQ(latencies.size(), cases.size() + 1);
    EXPECT_EQ(latencies[0], std::nullopt);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(latencies[i + 1], cases[i].latency) << cases[i].ageMs;
}

TEST_F(UdpReceiveTest, ServicePacketsReachTheirServices) {
    auto phone = pairPhone("phone-a");
    sendMarker(*phone);
    fakes.log->clear();
    phone->sendPacket(CVPacket::shotFrame{true, 0, 0.25f, 0.5f, 0.5f, 0.25f});
    phone->sendPacket(CVPacket::shotFrame{true, 3, 0, 0, 1, 1});
    phone->sendPacket(CVPacket::audioPCM{7, 9, 16000, std::vector<uint8_t>(32, 1)});
    phone->sendPacket(CVPacket::presenterPointer{CVPresenterPointerMode::spotlight, 0.5f, 0.25f});
    phone->sendPacket(CVPacket::shieldState{true, true});
    sendMarker(*phone);
    settle();
    EXPECT_TRUE(fakes.log->contains("selection.update 1 none 0.25 0.5 0.5 0.25"));
    EXPECT_TRUE(fakes.log->contains("selection.update 1 3 0 0 1 1"));
    EXPECT_TRUE(fakes.log->contains("mic.ingest 7 9 16000 32"));
    EXPECT_TRUE(fakes.log->contains("spotlight.update 1 0.5 0.25"));
    EXPECT_TRUE(fakes.log->contains("shield.show mute=1"));
}

TEST_F(UdpReceiveTest, ShotFramesThatShowWaitForPermission) {
    server->setAllowRemoteScreenshots(false);
    auto phone = pairPhone("phone-a");
    phone->sendPacket(CVPacket::shotFrame{true, 1, 0, 0, 1, 1});
    phone->sendPacket(CVPacket::shotFrame{false, 1, 0, 0, 1, 1});
    sendMarker(*phone);
    EXPECT_EQ(fakes.log->linesStartingWith("selection.update"),
              std::vector<std::string>{"selection.update 0 1 0 0 1 1"});
}

TEST_F(UdpReceiveTest, MixerControl) {
    struct Case {
        CVPacket::mixerControl packet;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {{CVMixerRail::volume, 0, -1}, {}},
        {{CVMixerRail::volume, 3, -1}, {"audio.adjustVolume 0.1875"}},
        {{CVMixerRail::volume, 3, 2}, {"audio.adjustVolume 0.1875"}},  // above 1: no scalar
        // Not a number is no scalar either, not a packet to drop.
        {{CVMixerRail::volume, 3, std::numeric_limits<float>::quiet_NaN()}, {"audio.adjustVolume 0.1875"}},
        {{CVMixerRail::volume, 0, 0}, {"audio.setVolume 0 none 0", "audio.setMute 1 1"}},
        {{CVMixerRail::volume, 0, 0.5f}, {"audio.setVolume 0.5 none 0", "audio.setMute 1 0"}},
        {{CVMixerRail::brightness, -2, -1}, {"brightness.adjust -2 none"}},
        {{CVMixerRail::brightness, 0, 0.75f}, {"brightness.adjust 0 0.75"}},
    };
    auto phone = pairPhone("phone-a");
    sendMarker(*phone);
    for (const auto& c : cases) {
        fakes.log->clear();
        phone->sendPacket(c.packet);
        sendMarker(*phone);
        settle();
        std::vector<std::string> calls;
        for (const auto& line : fakes.log->lines()) {
            if (line.rfind("audio.", 0) == 0 || line.rfind("brightness.", 0) == 0) calls.push_back(line);
        }
        EXPECT_EQ(calls, c.calls) << int(c.packet.deltaSteps) << " " << c.packet.scalar;
    }
}

TEST_F(UdpReceiveTest, MuteFollowsTheLevelWithTheKeyOnlyWhenTheDeviceRefuses) {
    auto phone = pairPhone("phone-a");
    sendMarker(*phone);
    fakes.systemAudioPowerService->setMuteAccepted(false);
    phone->sendPacket(CVPacket::mixerControl{CVMixerRail::volume, 0, 0});
    sendMarker(*phone);
    settle();
    EXPECT_EQ(fakes.log->count("audio.mediaKey 7 1"), 1u);
    // Without an output device the key is pressed only when the mute has to change.
    fakes.systemAudioPowerService->setDefaultOutputDevice(std::nullopt);
    phone->sendPacket(CVPacket::mixerControl{CVMixerRail::volume, 0, 0.5f});
    sendMarker(*phone);
    settle();
    EXPECT_EQ(fakes.log->count("audio.mediaKey 7 1"), 1u);
}

TEST_F(UdpReceiveTest, SpeakerAudioGoesOnlyToThePhoneThatAskedForIt) {
    auto a = pairPhone("phone-a");
    auto b = pairPhone("phone-b");
    heartbeat(*a, 0);
    heartbeat(*b, 0);
    const std::vector<uint8_t> chunk(960, 3);
    auto speakerFrames = [&](SimulatedPhone& phone) {
        return only<CVPacket::speakerAudio>(drained(phone)).size();
    };

    // Nobody asked: the frame goes nowhere.
    ASSERT_TRUE(fakes.wirelessSpeakerService->callback.emit(1, 48000, 2, 0, chunk));
    settle();
    EXPECT_EQ(speakerFrames(*a) + speakerFrames(*b), 0u);

    b->sendPacket(CVPacket::speakerControl{true, false, 0});
    sendMarker(*b);
    EXPECT_TRUE(fakes.log->contains("speaker.applyControl 1 0 0"));
    ASSERT_TRUE(fakes.wirelessSpeakerService->callback.emit(2, 48000, 2, 1, chunk));
    EXPECT_EQ(speakerFrames(*b), 1u);
    EXPECT_EQ(speakerFrames(*a), 0u);

    // Another phone turning its speaker off leaves b's alone (the bridge is still told).
    a->sendPacket(CVPacket::speakerControl{false, false, 0});
    sendMarker(*a);
    EXPECT_TRUE(fakes.log->contains("speaker.applyControl 0 0 0"));
    ASSERT_TRUE(fakes.wirelessSpeakerService->callback.emit(3, 48000, 2, 0, chunk));
    EXPECT_EQ(speakerFrames(*b), 1u);

    b->sendPacket(CVPacket::speakerControl{false, false, 0});
    sendMarker(*b);
    ASSERT_TRUE(fakes.wirelessSpeakerService->callback.emit(4, 48000, 2, 0, chunk));
    settle();
    EXPECT_EQ(speakerFrames(*a) + speakerFrames(*b), 0u);
}

TEST_F(UdpReceiveTest, MediaScrubAnswersWithTheMediaState) {
    auto phone = pairPhone("phone-a");
    phone->sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::changed, 12.5f, 0.5f});
    ASSERT_TRUE(waitUntil([&] { return fakes.log->contains("injection.mediaScrub 2 12.5 0.5"); }));
    auto completion = fakes.injectionEngine->lastScrubCompletion();
    ASSERT_TRUE(completion);
    completion(true, false, 0.75f);
    EXPECT_EQ(only<CVPacket::mediaState>(answers(*phone)),
              (std::vector{CVPacket::mediaState{true, false, 0.75f}}));
}

TEST_F(UdpReceiveTest, DatagramsAfterAStopDoNothing) {
    auto phone = pairPhone("phone-a");
    sendMarker(*phone);
    server->stop();
    phone->sendPacket(CVPacket::move{1, 1, 1});
    phone->sendPacket(CVPacket::heartbeat{0, 0});
    EXPECT_EQ(phone->receivePacketsUntilQuiet(0.1).size(), 0u);
    EXPECT_EQ(enginePackets(), 1u);
}

}  // namespace
}  // namespace tavlin
