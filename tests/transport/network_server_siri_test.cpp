// The Siri monitor on a manual clock, with the visibility probe scripted.
#include <gmock/gmock.h>

#include <atomic>

#include "tests/transport/network_server_udp_fixture.h"

namespace tavlin {
namespace {

TEST(SiriEscapeKey, WordsThatMeanEscape) {
    struct Case {
        const char* spec;
        bool escape;
    };
    const Case cases[] = {
        {"esc", true},      {"Escape", true},   {"  ESC\n", true},  {"\tescape \r\n", true},
        {"escapes", false}, {"escape2", false}, {"cmd+esc", false}, {"shift+escape", false},
        {"", false},        {"es", false},      {"e s c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkServer::isEscapeKey(c.spec), c.escape) << '"' << c.spec << '"';
}

class SiriMonitorTest : public UdpServerTest {
  protected:
    void SetUp() override {
        UdpServerTest::SetUp();
        auto config = server->siriMonitorConfig();
        config.liveProbeOverride = [visible = visible, probes = probes](std::function<void(bool)> answer) {
            probes->fetch_add(1);
            answer(visible->load());
        };
        server->setSiriMonitorConfig(config);
        phone = pairPhone("phone-a");
        heartbeat(*phone, 0);
    }

    // The Siri states the phone has got since the last call.
    std::vector<bool> siriStates() {
        std::vector<bool> out;
        for (const auto& s : only<CVPacket::siriState>(drained(*phone))) out.push_back(s.active);
        return out;
    }

    size_t micReleases() const { return fakes.log->count("mic.endSiriMicIfIdle"); }

    void pressEscape(const std::string& spec = "  ESCAPE\n") {
        phone->sendPacket(CVPacket::keyCombo{spec, 1});
        sendMarker(*phone);
    }

    std::shared_ptr<std::atomic<bool>> visible = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> probes = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<SimulatedPhone> phone;
};

TEST_F(SiriMonitorTest, ASiriThatNeverShowsEndsAfterAboutFourSeconds) {
    server->startSiriMonitor();
    EXPECT_EQ(siriStates(), std::vector{true});
    scheduler->advance(3.7);
    EXPECT_EQ(siriStates(), std::vector{true});  // the repeat 35 ms after the start
    EXPECT_EQ(micReleases(), 0u);
    scheduler->advance(0.6);
    EXPECT_EQ(micReleases(), 1u);
    EXPECT_EQ(siriStates(), (std::vector{false, false}));
    // Finished: no more probes, and heartbeats report the end once more, then nothing.
    const int probed = probes->load();
    scheduler->advance(5);
    EXPECT_EQ(probes->load(), probed);
    EXPECT_EQ(only<CVPacket::siriState>(heartbeat(*phone, 5)), std::vector<CVPacket::siriState>{{false}});
    EXPECT_TRUE(only<CVPacket::siriState>(heartbeat(*phone, 6)).empty());
}

TEST_F(SiriMonitorTest, WhileActiveEveryHeartbeatCarriesTheSiriState) {
    visible->store(true);
    server->startSiriMonitor();
    siriStates();
    EXPECT_EQ(only<CVPacket::siriState>(heartbeat(*phone, 7)), std::vector<CVPacket::siriState>{{true}});
    EXPECT_EQ(only<CVPacket::siriState>(heartbeat(*phone, 8)), std::vector<CVPacket::siriState>{{true}});
}

TEST_F(SiriMonitorTest, OnceSeenTwoMissedProbesInARowEndTheSession) {
    visible->store(true);
    server->startSiriMonitor();
    scheduler->advance(1.0);
    visible->store(false);
    scheduler->advance(0.25);
    visible->store(true);  // back again: the count starts over
    scheduler->advance(0.25);
    visible->store(false);
    scheduler->advance(0.25);
    EXPECT_EQ(micReleases(), 0u);
    scheduler->advance(0.25);
    EXPECT_EQ(micReleases(), 1u);
    scheduler->advance(0.05);
    EXPECT_EQ(siriStates(), (std::vector{true, true, false, false}));
}

TEST_F(SiriMonitorTest, ASessionEndsAtTheFirstProbeAfterNinetySeconds) {
    visible->store(true);
    server->startSiriMonitor();
    scheduler->advance(89.8);
    EXPECT_EQ(micReleases(), 0u);
    scheduler->advance(0.5);
    EXPECT_EQ(micReleases(), 1u);
    EXPECT_EQ(siriStates().back(), false);
}

TEST_F(SiriMonitorTest, TheVirtualMicrophoneInUseCountsAsVisible) {
    // No override: the engine's probe, then the microphone's demand.
    server->setSiriMonitorConfig(NetworkServer::SiriMonitorConfig{});
    fakes.injectionEngine->setSiriVisible(false);
    fakes.wirelessMicService->setStatus({true, true, false, false, true, false});
    server->startSiriMonitor();
    scheduler->advance(60);
    EXPECT_EQ(micReleases(), 0u);
    EXPECT_GE(fakes.log->count("injection.siriProbe"), 200u);
    fakes.wirelessMicService->setStatus({});
    scheduler->advance(0.5);
    EXPECT_EQ(micReleases(), 1u);
}

TEST_F(SiriMonitorTest, StartingTwiceLeavesOneWatch) {
    visible->store(true);
    server->startSiriMonitor();
    scheduler->advance(0.1);
    server->startSiriMonitor();
    scheduler->advance(1.0);  // the second watch's rounds at 0.25, 0.5, 0.75 and 1.0 after it
    EXPECT_EQ(probes->load(), 4);
    EXPECT_EQ(micReleases(), 0u);
    for (bool state : siriStates()) EXPECT_TRUE(state);
}

TEST_F(SiriMonitorTest, EscapeEndsTheSessionWhenSiriIsGoneAtBothChecks) {
    visible->store(true);
    server->startSiriMonitor();
    scheduler->advance(0.25);  // seen once
    siriStates();
    visible->store(false);
    pressEscape();
    scheduler->advance(0.34);
    EXPECT_EQ(micReleases(), 0u);
    scheduler->advance(0.01);  // 0.22 + 0.13 after the key, before the watch would have ended it
    EXPECT_EQ(micReleases(), 1u);
    EXPECT_EQ(siriStates(), std::vector{false});
    scheduler->advance(2);
    EXPECT_EQ(micReleases(), 1u);
}

TEST_F(SiriMonitorTest, EscapeWhileSiriStaysUpOrWithoutASessionChangesNothing) {
    pressEscape("esc");
    scheduler->advance(1);
    EXPECT_EQ(probes->load(), 0);

    visible->store(true);
    server->startSiriMonitor();
    pressEscape("Esc");
    scheduler->advance(0.4);
    EXPECT_EQ(micReleases(), 0u);
    const auto states = siriStates();
    EXPECT_TRUE(std::all_of(states.begin(), states.end(), [](bool s) { return s; }));
}

TEST_F(SiriMonitorTest, AServerStopEndsTheSessionSilently) {
    visible->store(true);
    server->startSiriMonitor();
    siriStates();
    server->stop();
    scheduler->advance(100);
    EXPECT_TRUE(siriStates().empty());
    EXPECT_EQ(micReleases(), 0u);
    EXPECT_EQ(probes->load(), 0);
}

}  // namespace
}  // namespace tavlin
