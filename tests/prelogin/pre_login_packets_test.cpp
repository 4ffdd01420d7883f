// The agent's packet channel over loopback: the key allow-list, the input that reaches the engine,
// the heartbeat's answers, replays, and which flow of a phone answers.
#include "TavlinMac/injection/shortcut_spec.h"
#include "kit/frame.h"
#include "tests/prelogin/pre_login_fixture.h"

namespace tavlin {
namespace {

TEST(PreLoginKeyAllowListTest, JudgesTheSpecAsTheEngineCutsIt) {
    struct Case {
        const char* spec;
        bool allowed;
    };
    const Case cases[] = {
        {"cmd+a", true},
        {"CMD+A", true},
        {" CMD+A ", true},
        {"\tcmd+a\n", true},
        {"tab", true},
        {"shift+tab", true},
        {"shift+shift+tab", true},
        {"Shift+Tab", true},
        {"return", true},
        {"enter", true},
        {"esc", true},
        {"escape", true},
        {"space", true},
        {"backspace", true},
        {"delete", true},
        {"forwarddelete", true},
        {"del", true},
        {"left", true},
        {"right", true},
        {"up", true},
        {"down", true},
        {"home", true},
        {"end", true},
        {"a", true},
        {"shift+1", true},
        {"!", true},
        {"shift++tab", true},
        {"+tab", true},
        {"cmd+c", false},
        {"cmd+v", false},
        {"ctrl+a", false},
        {"option+left", false},
        {"alt+tab", false},
        {"cmd+shift+a", false},
        {"shift+cmd+a", false},
        {"cmd+cmd+a", false},
        {"cmd + a", false},
        {"+ a", false},
        {"f5", false},
        {"", false},
        {"   ", false},
        {"shift+", false},
        {"shift", false},
        {"pageup", false},
        {"é", false},
        {"cmd+tab", false},
        // Plus signs alone, or a trailing "++": the engine reads the plus key, which is not allowed.
        {"+", false},
        {"+++", false},
        {"shift++", false},
        {"plus", false},
        // A blank piece between plus signs is no key, whatever the engine would make of it.
        {"shift+ +", false},
        {"+\n+", false},
        {"+\t+", false},
        {"shift+ +tab", false},
        {"shift+\r\n+a", false},
        {"+\u3000+", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.spec + "\"");
        EXPECT_EQ(PreLoginServer::isKeyComboAllowed(c.spec), c.allowed);
    }
}

// The engine reads the text it is handed as the key and modifiers it reads in the spec that was judged.
TEST(PreLoginKeyAllowListTest, TheEngineReadsTheHandedTextAsTheJudgedKey) {
    struct Case {
        const char* spec;
        const char* handed;
        std::vector<std::string> modifiers;
        uint16_t keyCode;
    };
    const Case cases[] = {
        {" CMD+A ", "cmd+a", {"cmd"}, 0},
        {"Shift+Tab", "shift+tab", {"shift"}, 48},
        {"shift+shift+tab", "shift+shift+tab", {"shift"}, 48},
        {"shift++tab", "shift+tab", {"shift"}, 48},
        {"DEL", "del", {}, 117},
        {"Delete", "delete", {}, 51},
        {"ESCAPE", "escape", {}, 53},
        {"A", "a", {}, 0},
        {"\x1b", "\x1b", {}, 53},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        const auto handed = PreLoginServer::allowedKeySpec(c.spec);
        ASSERT_TRUE(handed);
        EXPECT_EQ(*handed, c.handed);
        const auto parsed = parseShortcutSpec(*handed, {});
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->modifiers, c.modifiers);
        EXPECT_EQ(parsed->key, (KeyStroke{c.keyCode, false}));
        EXPECT_EQ(parseShortcutSpec(c.spec, {}), parsed);
    }
}

TEST(PreLoginKeyAllowListTest, RepeatCountsAreBounded) {
    EXPECT_EQ(PreLoginServer::boundedRepeatCount(0), 1);
    EXPECT_EQ(PreLoginServer::boundedRepeatCount(1), 1);
    EXPECT_EQ(PreLoginServer::boundedRepeatCount(32), 32);
    EXPECT_EQ(PreLoginServer::boundedRepeatCount(200), 32);
}

class PreLoginPacketTest : public PreLoginServerTest {
  protected:
    void SetUp() override {
        build({"phone-1", "phone-2"});
        start();
        ASSERT_TRUE(phone().connectUDP(server->udpPort()));
    }
};

TEST_F(PreLoginPacketTest, AHeartbeatGetsTheLoginWindowAckThenThePreLoginState) {
    phone().sendPacket(CVPacket::heartbeat{7, 123456});
    const auto ack = phone().receivePacket(5.0);
    const auto state = phone().receivePacket(5.0);
    ASSERT_TRUE(ack && state);
    const auto* a = ack->get<CVPacket::ack>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->seq, 7u);
    EXPECT_EQ(a->echoClientTimeMs, 123456u);
    EXPECT_EQ(a->frontAppName, "Login");
    EXPECT_EQ(a->frontBundleID, "com.apple.loginwindow");
    EXPECT_EQ(a->frontWindowTitle, "");
    EXPECT_TRUE(a->trusted);
    EXPECT_EQ(a->transport, CVTransportKind::lan);
    EXPECT_EQ(*state, CVPacket(CVPacket::sessionState{CVSessionMode::preLogin, true}));
    EXPECT_TRUE(phone().receivePacketsUntilQuiet(0.1).empty());
    const auto& seqs = phone().receivedFrameSeqs();
    ASSERT_EQ(seqs.size(), 2u);
    EXPECT_EQ(seqs[0] % 2, 1u);
    EXPECT_EQ(seqs[1], seqs[0] + 2);
}

TEST_F(PreLoginPacketTest, WithoutPostingTheAckSaysNotTrusted) {
    poster->setAvailable(false);
    phone().sendPacket(CVPacket::heartbeat{1, 0});
    const auto ack = phone().receivePacket(5.0);
    ASSERT_TRUE(ack && ack->get<CVPacket::ack>());
    EXPECT_FALSE(ack->get<CVPacket::ack>()->trusted);
}

TEST_F(PreLoginPacketTest, InputPacketsReachTheEngine) {
    phone().sendPacket(CVPacket::move{4, -2, 16});
    phone().sendPacket(CVPacket::button{CVMouseButton::left, CVButtonAction::click, 0});
    ASSERT_TRUE(waitUntil([&] { return posted("MOUSE LEFT_UP").size() == 1; }));
    EXPECT_FALSE(posted("MOUSE MOVE").empty());
    EXPECT_EQ(posted("MOUSE LEFT_DOWN").size(), 1u);

    phone().sendPacket(CVPacket::typeDelta{0, "ab", false});
    ASSERT_TRUE(waitUntil([&] { return posted("KEY DOWN 11 ").size() == 1; }));  // b
    EXPECT_EQ(posted("KEY DOWN 0 ").size(), 1u);                                 // a
}

TEST_F(PreLoginPacketTest, KeyCombinationsPassOnlyTheAllowListAndRepeatAtMostThirtyTwoTimes) {
    struct Case {
        CVPacket::keyCombo combo;
        const char* keyDown;  // the key's down lines
        size_t presses;
    };
    const Case cases[] = {
        {{"shift+tab", 0}, "KEY DOWN 48 ", 1}, {{"cmd+c", 1}, "KEY DOWN 8 ", 0},
        {{" CMD+A ", 1}, "KEY DOWN 0 ", 1},    {{"tab", 200}, "KEY DOWN 48 ", 32},
        {{"ctrl+tab", 1}, "KEY DOWN 48 ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combo.spec);
        poster->clear();
        phone().sendPacket(c.combo);
        keyMarker(phone());
        EXPECT_EQ(posted(c.keyDown).size(), c.presses);
    }
    // Shift+Tab arrives with shift held; "cmd" is Control here, as the engine posts it everywhere.
    poster->clear();
    phone().sendPacket(CVPacket::keyCombo{"shift+tab", 1});
    keyMarker(phone());
    const auto tab = posted("KEY DOWN 48 ");
    ASSERT_EQ(tab.size(), 1u);
    EXPECT_NE(tab[0].find("flags=0x20000"), std::string::npos) << tab[0];
}

TEST_F(PreLoginPacketTest, AReplayIsDroppedOnAnAuthenticatedFlowAndEndsANewOne) {
    const auto frame = phone().sealFrame(CVPacket::move{1, 1, 0});
    ASSERT_TRUE(phone().sendFrame(frame));
    ASSERT_TRUE(waitUntil([&] { return authenticatedFlows() == 1; }));
    // The same frame again: dropped, the flow stays and goes on answering.
    ASSERT_TRUE(phone().sendFrame(frame));
    phone().sendPacket(CVPacket::heartbeat{1, 0});
    EXPECT_TRUE(phone().receivePacket(5.0));
    EXPECT_EQ(flows(), 1u);

    // As the first datagram of a new flow (another source port), it gets no flow.
    SimulatedPhone& other = phone(1);
    ASSERT_TRUE(other.connectUDP(server->udpPort()));
    ASSERT_TRUE(other.sendFrame(frame));
    phone().sendPacket(CVPacket::heartbeat{2, 0});
    EXPECT_TRUE(phone().receivePacket(5.0));
    EXPECT_EQ(flows(), 1u);
}

TEST_F(PreLoginPacketTest, AnIgnoredKindStillAuthenticatesTheFlow) {
    phone().sendPacket(CVPacket::scroll{0, 5, CVScrollPhase::none, CVScrollPhase::none});
    ASSERT_TRUE(waitUntil([&] { return authenticatedFlows() == 1; }));
    keyMarker(phone());
    EXPECT_TRUE(posted("SCROLL").empty());
}

TEST_F(PreLoginPacketTest, APhonesSecondFlowEndsTheFirstAndTakesTheAnswers) {
    phone().sendPacket(CVPacket::heartbeat{1, 0});
    ASSERT_TRUE(phone().receivePacket(5.0));
    phone().receivePacketsUntilQuiet(0.05);
    const auto first = server->withStateForTesting(
        [](const PreLoginServer::State& s) { return s.latestUDPByDevice.at("phone-1"); });

    ASSERT_TRUE(phone().connectUDP(server->udpPort()));
    phone().sendPacket(CVPacket::heartbeat{2, 0});
    const auto ack = phone().receivePacket(5.0);
    ASSERT_TRUE(ack && ack->get<CVPacket::ack>());
    EXPECT_EQ(ack->get<CVPacket::ack>()->seq, 2u);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(flows(), 1u);
    EXPECT_NE(server->withStateForTesting(
                  [](const PreLoginServer::State& s) { return s.latestUDPByDevice.at("phone-1"); }),
              first);
}

TEST_F(PreLoginPacketTest, ForgedDatagramsLeaveNothingBehind) {
    const std::vector<uint8_t> junk(40, 0x5a);
    ASSERT_TRUE(phone().sendFrame(junk));
    // Sealed for the other direction: it does not open.
    ASSERT_TRUE(phone().sendFrame(phone().sealFrame(CVPacket::move{1, 1, 0}, phone().nextFrameSeq(),
                                                    noncePrefix(CVPacketDirection::serverToClient))));
    SimulatedPhone& other = phone(1);
    ASSERT_TRUE(other.connectUDP(server->udpPort()));
    other.sendPacket(CVPacket::heartbeat{1, 0});
    ASSERT_TRUE(other.receivePacket(5.0));
    EXPECT_EQ(flows(), 1u);
    EXPECT_TRUE(posted("MOUSE").empty());
}

}  // namespace
}  // namespace tavlin
