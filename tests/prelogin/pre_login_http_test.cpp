// The agent's HTTP side over loopback: raw requests and signed ones from a simulated phone against
// the in-process server, with the pre-login engine posting into the recording poster.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/injection/shortcut_spec.h"
#include "TavlinMac/prelogin/pre_login_http.h"
#include "TavlinMac/prelogin/pre_login_routes.h"
#include "tests/prelogin/pre_login_fixture.h"

namespace tavlin {
namespace {

class PreLoginHttpTest : public PreLoginServerTest {
  protected:
    void SetUp() override {
        build();
        server->setConnectionHandler(std::make_shared<PreLoginConnectionHandler>(server));
        start();
        ASSERT_TRUE(phone().connect(server->tcpPort()));
    }

    // Sends raw bytes on the phone's connection and reads one answer.
    std::optional<PhoneResponse> raw(const std::string& bytes) {
        if (!phone().send(bytes)) return std::nullopt;
        return phone().readResponse(10.0);
    }
};

TEST_F(PreLoginHttpTest, AnUnsignedPingAnswersTheAgentsStatusWithoutProof) {
    auto r = raw(phone().buildUnsignedRequest("GET", "/api/v2/ping"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const auto json = r->json();
    EXPECT_EQ(json["mode"], "prelogin");
    EXPECT_EQ(json["session_mode"], "preLogin");
    EXPECT_EQ(json["secure_input"], true);
    EXPECT_EQ(json["screen_recording_granted"], false);
    EXPECT_EQ(json["tcp_port"], server->tcpPort());
    EXPECT_EQ(json["udp_port"], server->udpPort());
    EXPECT_EQ(json["mac_name"], "Desk");
    EXPECT_EQ(r->header("x-cv-server-proof"), nullptr);
    // Kept alive: the next request is answered on the same connection.
    EXPECT_EQ(raw(phone().buildUnsignedRequest("GET", "/api/v2/status"))->status, 200);
}

TEST_F(PreLoginHttpTest, ASignedPingWithANonceCarriesTheProofOnce) {
    PhoneSigning signing;
    signing.nonceValue = "nonce-1";
    auto first = phone().request("GET", "/api/v2/ping", {}, signing);
    ASSERT_TRUE(first);
    ASSERT_NE(first->header("x-cv-server-proof"), nullptr);
    EXPECT_EQ(*first->header("x-cv-server-proof"), *store->serverProof("phone-1", "nonce-1"));
    auto again = phone().request("GET", "/api/v2/ping", {}, signing);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->header("x-cv-server-proof"), nullptr);
    PhoneSigning hashed;
    hashed.bodyHashValue = sha256HexOf("x");
    auto withHash = phone().request("GET", "/api/v2/ping", {}, hashed);
    ASSERT_TRUE(withHash);
    EXPECT_EQ(withHash->header("x-cv-server-proof"), nullptr);
}

// The bytes of an answer as the agent writes them: the head's fields in their fixed order.
std::string answerBytes(const std::string& statusLine, const std::string& body, const std::string& connection) {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nCache-Control: no-store, no-cache, must-revalidate\r\nConnection: " +
           connection + "\r\n\r\n" + body;
}

struct ByteCase {
    const char* name;
    std::string request;
    bool endStreamAfter;  // the phone stops sending after the request
    std::string answer;
};

TEST_F(PreLoginHttpTest, ResponsesAreWrittenByteForByte) {
    PhoneSigning bare;
    bare.bodyHash = false;
    bare.nonce = false;
    std::string cutShort = phone().buildRequest("POST", "/api/v2/cmd", std::string(100, ' '), bare);
    cutShort.resize(cutShort.size() - 50);
    // Refused before the body is read, so none is sent.
    std::string tooLarge = phone().buildRequest("POST", "/api/v2/cmd", std::string(16'385, ' '));
    tooLarge.resize(tooLarge.size() - 16'385);
    const std::vector<ByteCase> cases = {
        {"204", "OPTIONS /anything HTTP/1.1\r\nHost: x\r\n\r\n", false, answerBytes("204 No Content", "", "keep-alive")},
        // Its body is never read, so it would be taken for the next head: refused, and nothing after it
        // is answered.
        {"OPTIONS with a body", "OPTIONS /anything HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" +
             phone().buildUnsignedRequest("GET", "/api/v2/ping"), false,
         answerBytes("400 Bad Request", "{\"ok\":false,\"error\":\"invalid content-length\"}", "close")},
        {"403", "GET /api/v2/x HTTP/1.1\r\n\r\n", false,
         answerBytes("403 Forbidden", "{\"ok\":false,\"error\":\"prelogin_restricted\"}", "close")},
        {"400", "GET\t/api/v2/ping\tHTTP/1.1\r\n\r\n", false,
         answerBytes("400 Bad Request", "{\"ok\":false,\"error\":\"malformed http request\"}", "close")},
        {"200", phone().buildRequest("GET", "/api/v2/ed?sel=1", {}, {}, {{"Connection", "close"}}), false,
         answerBytes("200 OK",
                     "{\"ok\":true,\"editable\":false,\"has_selection\":false,\"role\":\"sel\",\"pid\":0,"
                     "\"app_name\":\"loginwindow\",\"secure\":true}",
                     "close")},
        {"413 announced", tooLarge, false,
         answerBytes("413 Payload Too Large", "{\"ok\":false,\"error\":\"payload too large\"}", "close")},
        {"413 cut short", cutShort, true,
         answerBytes("413 Payload Too Large", "{\"ok\":false,\"error\":\"payload too large\"}", "close")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(phone().connect(server->tcpPort()));
        ASSERT_TRUE(phone().send(c.request));
        if (c.endStreamAfter) phone().shutdownWrite();
        EXPECT_EQ(phone().readAvailable(2.0), c.answer);
        if (c.answer.find("Connection: close") != std::string::npos) {
            EXPECT_TRUE(phone().waitForClose());
        }
    }
}

struct RawCase {
    const char* name;
    std::string request;
    int status;
    const char* error;
};

TEST_F(PreLoginHttpTest, HeadsAndFramingAreRefusedAsTheyShouldBe) {
    const std::string bigName(16'400, 'a');
    const std::vector<RawCase> cases = {
        {"tabs", "GET\t/api/v2/ping\tHTTP/1.1\r\n\r\n", 400, "malformed http request"},
        {"plus", "POST /api/v2/cmd HTTP/1.1\r\nContent-Length: +5\r\n\r\n", 400, "invalid content-length"},
        {"inner space", "POST /api/v2/cmd HTTP/1.1\r\nContent-Length: 1 0\r\n\r\n", 400, "invalid content-length"},
        {"empty", "POST /api/v2/cmd HTTP/1.1\r\nContent-Length: \r\n\r\n", 400, "invalid content-length"},
        {"overflow", "POST /api/v2/cmd HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400,
         "invalid content-length"},
        {"two equal", "POST /api/v2/cmd HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400,
         "invalid content-length"},
        {"transfer-encoding", "POST /api/v2/cmd HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n", 400,
         "invalid content-length"},
        {"origin first", "GET /nowhere HTTP/1.1\r\nOrigin: null\r\n\r\n", 403, "forbidden_origin"},
        {"unknown path", "GET /api/v2/type HTTP/1.1\r\n\r\n", 403, "prelogin_restricted"},
        {"ping with body", "GET /api/v2/ping HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 400, "invalid content-length"},
        {"unsigned cmd", "GET /api/v2/cmd?c=ret HTTP/1.1\r\n\r\n", 403, "unauthorized"},
        {"headers too large", "GET /api/v2/ping HTTP/1.1\r\nX-A: " + bigName, 400, "headers too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(phone().connect(server->tcpPort()));
        auto r = raw(c.request);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->json()["error"], c.error);
        EXPECT_TRUE(phone().waitForClose());
    }
}

TEST_F(PreLoginHttpTest, AHeadOneBytePerSendAndPipelinedRequestsAreServed) {
    const std::string request = phone().buildUnsignedRequest("get", "/api/v2/ping");
    for (char c : request) ASSERT_TRUE(phone().send(std::string(1, c)));
    auto r = phone().readResponse(10.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const std::string status = phone().buildUnsignedRequest("GET", "/api/v2/status");
    ASSERT_TRUE(phone().send(status + status));
    EXPECT_EQ(phone().readResponse(10.0)->status, 200);
    EXPECT_EQ(phone().readResponse(10.0)->status, 200);
}

TEST_F(PreLoginHttpTest, HeaderValuesLoseUnicodeSpaceSeparatorsAndAPaddedLengthIsValid) {
    // No-break and ideographic spaces around the value; "0010" announces ten bytes.
    auto r = raw("GET /api/v2/ping HTTP/1.1\r\nContent-Length:\xC2\xA0\xE3\x80\x80" "0\xC2\xA0\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto padded = raw("POST /api/v2/cmd HTTP/1.1\r\nContent-Length: 0010\r\n\r\n0123456789");
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->json()["error"], "unauthorized");  // read as framing, refused only for the signature
}

TEST_F(PreLoginHttpTest, AnHTTP10RequestWithoutKeepAliveIsClosedAfterItsAnswer) {
    auto r = raw("GET /api/v2/ping HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->header("connection"), "close");
    EXPECT_TRUE(phone().waitForClose());
}

TEST_F(PreLoginHttpTest, SignedRoutesCheckTheSignatureAndTheBody) {
    auto ed = phone().request("GET", "/api/v2/ed");
    ASSERT_TRUE(ed);
    EXPECT_EQ(ed->body,
              "{\"ok\":true,\"editable\":true,\"has_selection\":false,\"role\":\"AXSecureTextField\",\"pid\":0,"
              "\"app_name\":\"loginwindow\",\"secure\":true}");
    auto sel = phone().request("GET", "/api/v2/ed?sel=1");
    EXPECT_EQ(sel->json()["role"], "sel");
    EXPECT_EQ(sel->json()["editable"], false);
    EXPECT_EQ(phone().request("GET", "/api/v2/ed?sel=true")->json()["role"], "AXSecureTextField");

    // A reused nonce is a bad signature.
    PhoneSigning fixed;
    fixed.nonceValue = "same";
    EXPECT_EQ(phone().request("GET", "/api/v2/ed", {}, fixed)->status, 200);
    auto reused = phone().request("GET", "/api/v2/ed", {}, fixed);
    EXPECT_EQ(reused->status, 403);
    EXPECT_EQ(reused->json()["error"], "bad sig");

    ASSERT_TRUE(phone().connect(server->tcpPort()));
    auto post = phone().request("POST", "/api/v2/ed", "{}");
    EXPECT_EQ(post->status, 403);
    EXPECT_EQ(post->json()["error"], "prelogin_restricted");

    // A nonce without a body hash is refused before the body is read.
    ASSERT_TRUE(phone().connect(server->tcpPort()));
    PhoneSigning noHash;
    noHash.bodyHash = false;
    auto refused = phone().request("POST", "/api/v2/cmd", "{\"action\":\"release_all\"}", noHash);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->json()["error"], "unauthorized");

    // Without a nonce and a hash a JSON body is taken.
    ASSERT_TRUE(phone().connect(server->tcpPort()));
    PhoneSigning bare;
    bare.bodyHash = false;
    bare.nonce = false;
    EXPECT_EQ(phone().request("POST", "/api/v2/cmd", "{\"action\":\"release_all\"}", bare)->status, 200);

    // Bodies of 16384 bytes are read; 16385 are refused unread.
    const std::string body(16'384, ' ');
    EXPECT_EQ(phone().request("POST", "/api/v2/cmd?c=ret", body)->status, 200);
    auto large = phone().request("POST", "/api/v2/cmd?c=ret", body + " ");
    EXPECT_EQ(large->status, 413);
    EXPECT_EQ(large->json()["error"], "payload too large");
}

TEST_F(PreLoginHttpTest, ABodyThatStopsShortIsTooLarge) {
    PhoneSigning bare;
    bare.bodyHash = false;
    bare.nonce = false;
    std::string request = phone().buildRequest("POST", "/api/v2/cmd", std::string(100, ' '), bare);
    request.resize(request.size() - 50);
    ASSERT_TRUE(phone().send(request));
    phone().shutdownWrite();
    auto r = phone().readResponse(10.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
}

TEST_F(PreLoginHttpTest, ADeviceInNoMirrorIsUnknown) {
    SimulatedPhone stranger("stranger", clock);
    ASSERT_TRUE(stranger.connect(server->tcpPort()));
    auto r = stranger.request("GET", "/api/v2/cmd?c=ret");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->json()["error"], "prelogin_unknown_device");
}

TEST_F(PreLoginHttpTest, CommandsRunOnTheEngineAndRefuseWhatTheLoginWindowMayNotDo) {
    auto move = phone().request("GET", "/api/v2/cmd?c=move&dx=10&dy=-5");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->body, "{\"ok\":true}");
    auto type = phone().request("GET", "/api/v2/cmd?c=type&t=abc");
    EXPECT_EQ(type->status, 403);
    EXPECT_EQ(type->json()["error"], "encrypted_udp_required");
    auto paste = phone().request("GET", "/api/v2/cmd?c=paste");
    EXPECT_EQ(paste->json()["error"], "prelogin_restricted");
    auto copy = phone().request("GET", "/api/v2/cmd?c=key&a=cmd%2Bc");
    EXPECT_EQ(copy->status, 403);
    EXPECT_EQ(copy->json()["error"], "prelogin_restricted");
    auto lock = phone().request("POST", "/api/v2/cmd?c=ret", "{\"action\":\"lock\"}");
    EXPECT_EQ(lock->json()["error"], "prelogin_restricted");
    EXPECT_EQ(phone().request("POST", "/api/v2/cmd?c=ret", "not json")->status, 200);
}

TEST_F(PreLoginHttpTest, APositionOrMoveThatIsNoFiniteNumberIsDroppedAndTextThatIsNoNumberIsZero) {
    // After each command a move of known size (gain 1) follows; the pointer starts at (100, 100).
    struct Case {
        std::string query;
        Point expected;
    };
    const std::vector<Case> cases = {
        {"c=gotoxy&x=nan&y=10", {107, 105}},    {"c=jump&x=5&y=inf", {107, 105}},
        {"c=gotoxy&x=1e400&y=10", {107, 105}},  {"c=move&dx=-1e400&dy=4&g=1", {107, 105}},
        {"c=move&dx=3&dy=NaN&g=1", {107, 105}}, {"c=gotoxy&x=abc&y=10", {7, 15}},
        {"c=jump&x=0x10&y=20", {7, 25}},        {"c=gotoxy&y=30", {7, 35}},
        {"c=move&dx=abc&dy=4&g=1", {107, 109}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(phone().request("GET", "/api/v2/cmd?c=jump&x=100&y=100")->status, 200);
        auto answer = phone().request("GET", "/api/v2/cmd?" + c.query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "{\"ok\":true}");
        ASSERT_EQ(phone().request("GET", "/api/v2/cmd?c=move&dx=7&dy=5&g=1")->status, 200);
        engine->waitUntilIdle();
        EXPECT_EQ(poster->pointerLocation(), std::optional<Point>(c.expected));
    }
}

TEST_F(PreLoginHttpTest, UnknownDevicesLeaveTheMirrorsUnreadUntilOneChanges) {
    const uint64_t loads = store->mirrorLoadCount();
    for (int i = 0; i < 1000; ++i) {
        const std::string request = "GET /api/v2/ping HTTP/1.1\r\nX-CV-Device: nobody-" + std::to_string(i) +
                                    "\r\nX-CV-TS: 1\r\nX-CV-Sig: x\r\n\r\n";
        auto r = raw(request);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
    }
    EXPECT_EQ(store->mirrorLoadCount(), loads);

    // A phone paired after the agent started: its mirror is rewritten, read once, and the first
    // request carries the proof.
    DeviceStore::Options options;
    options.stateDirectory = dir.path() / "state";
    options.sharedMirror = users() / "0" / "devices.json";
    options.clock = clock;
    DeviceStore app(options);
    SimulatedPhone late("phone-late", clock);
    ASSERT_TRUE(late.pairWith(app, clock->now()));
    app.flush();
    ASSERT_TRUE(app.refreshSharedMirror());
    ASSERT_TRUE(late.connect(server->tcpPort()));
    auto r = late.request("GET", "/api/v2/ping");
    ASSERT_TRUE(r);
    EXPECT_NE(r->header("x-cv-server-proof"), nullptr);
    EXPECT_EQ(store->mirrorLoadCount(), loads + 1);
    EXPECT_EQ(late.request("GET", "/api/v2/cmd?c=ret")->status, 200);
    EXPECT_EQ(store->mirrorLoadCount(), loads + 1);
}

// The engine's lanes run in order: once a marker sent after the commands is posted, so are they.
TEST_F(PreLoginHttpTest, CommandWordsReachTheEngineWithBoundedCounts) {
    const auto count = [&](const std::string& prefix) { return posted(prefix).size(); };
    const auto keyMark = [&] {
        const size_t before = count("KEY DOWN 119 ");
        ASSERT_EQ(phone().request("GET", "/api/v2/cmd?c=key&a=end")->status, 200);
        ASSERT_TRUE(waitUntil([&] { return count("KEY DOWN 119 ") > before; }));
    };
    struct KeyCase {
        const char* target;
        size_t presses;
    };
    for (const KeyCase& c : {KeyCase{"/api/v2/cmd?c=key&a=cmd%2Ba&r=100", 32}, KeyCase{"/api/v2/cmd?c=KEY&a=cmd%2Ba&r=0", 1},
                             KeyCase{"/api/v2/cmd?c=key&a=CMD%2B%2BA", 1}}) {
        SCOPED_TRACE(c.target);
        const size_t before = count("KEY DOWN 0 ");
        ASSERT_EQ(phone().request("GET", c.target)->status, 200);
        keyMark();
        EXPECT_EQ(count("KEY DOWN 0 ") - before, c.presses);
    }
    // A JSON key action with 2.5 presses twice.
    const size_t before = count("KEY DOWN 0 ");
    ASSERT_EQ(phone().request("POST", "/api/v2/cmd", "{\"action\":\"key\",\"argument\":\"cmd+a\",\"value\":2.5}")->status, 200);
    keyMark();
    EXPECT_EQ(count("KEY DOWN 0 ") - before, 2u);

    ASSERT_EQ(phone().request("GET", "/api/v2/cmd?c=click&b=RIGHT")->status, 200);
    ASSERT_TRUE(waitUntil([&] { return count("MOUSE RIGHT_UP") == 1; }));
    ASSERT_EQ(phone().request("GET", "/api/v2/cmd?c=click&b=foo")->status, 200);
    ASSERT_TRUE(waitUntil([&] { return count("MOUSE LEFT_UP") == 1; }));

    // A held button is let go by a posted release_all.
    ASSERT_EQ(phone().request("GET", "/api/v2/cmd?c=down")->status, 200);
    ASSERT_TRUE(waitUntil([&] { return count("MOUSE LEFT_DOWN") == 2; }));
    ASSERT_EQ(phone().request("POST", "/api/v2/cmd", "{\"action\":\"release_all\"}")->status, 200);
    EXPECT_TRUE(waitUntil([&] { return count("MOUSE LEFT_UP") == 2; }));
}

TEST_F(PreLoginHttpTest, TricklingPeersCannotLockThePhoneOut) {
    // A short head bound through the agent's settings.
    HttpTimeouts shortHead = PreLoginConnectionHandler::defaultTimeouts();
    shortHead.headReceive = 1.0;
    server->setConnectionHandler(std::make_shared<PreLoginConnectionHandler>(server, shortHead));
    phone().disconnect();
    std::vector<std::unique_ptr<SimulatedPhone>> tricklers;
    for (size_t i = 0; i < PreLoginServer::maxConnectionsPerKind; ++i) {
        tricklers.push_back(std::make_unique<SimulatedPhone>("t" + std::to_string(i), clock));
        ASSERT_TRUE(tricklers.back()->connect(server->tcpPort()));
        ASSERT_TRUE(tricklers.back()->send("G"));
    }
    ASSERT_TRUE(phone().connect(server->tcpPort()));
    PhoneSigning signing;
    auto r = phone().request("GET", "/api/v2/ping", {}, signing);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->header("x-cv-server-proof"), nullptr);
    for (auto& t : tricklers) {
        t->send("E");
        EXPECT_TRUE(t->waitForClose(20.0));
    }
}

TEST(PreLoginCommandValues, ClampedCountTruncatesWithinItsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::optional<double>, int>> cases = {
        {2.9, 2}, {0.5, 1}, {100.0, 32}, {-3.0, 1}, {nan, 1}, {inf, 1}, {std::nullopt, 1}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(clampedCount(value, false, 1, 1, 32), expected);
}

// The key combinations the engine was handed, in order.
class RecordingKeys final : public KeyHandler {
  public:
    void keyCombo(const std::string& spec, int) override {
        std::lock_guard lock(mutex_);
        specs_.push_back(spec);
    }
    std::vector<std::string> specs() const {
        std::lock_guard lock(mutex_);
        return specs_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> specs_;
};

class PreLoginKeyChannelsTest : public PreLoginServerTest {
  protected:
    void SetUp() override {
        keyHandler = keys;
        build();
        server->setConnectionHandler(std::make_shared<PreLoginConnectionHandler>(server));
        start();
        ASSERT_TRUE(phone().connect(server->tcpPort()));
        ASSERT_TRUE(phone().connectUDP(server->udpPort()));
    }
    // What the engine was handed for `spec`, ended by an allowed marker so that a refusal shows as
    // nothing before it.
    std::vector<std::string> handedAfter(const std::function<void()>& send) {
        const size_t before = keys->specs().size();
        send();
        phone().sendPacket(CVPacket::keyCombo{"end", 1});
        std::vector<std::string> handed;
        EXPECT_TRUE(waitUntil([&] {
            const auto all = keys->specs();
            handed.assign(all.begin() + std::ptrdiff_t(before), all.end());
            return !handed.empty() && handed.back() == "end";
        }));
        if (!handed.empty()) handed.pop_back();
        // The engine reads each handed text as a key of its own.
        for (const auto& spec : handed) EXPECT_TRUE(parseShortcutSpec(spec, {})) << spec;
        return handed;
    }

    std::shared_ptr<RecordingKeys> keys = std::make_shared<RecordingKeys>();
};

TEST_F(PreLoginKeyChannelsTest, BothChannelsJudgeOneTextAndHandTheEngineExactlyThat) {
    struct Case {
        const char* spec;
        const char* encoded;                // in a query
        std::optional<std::string> handed;  // none: refused
    };
    const Case cases[] = {
        // Pieces are not trimmed: a blank beside a plus sign stays part of the key or the modifier.
        {"+ a", "%2B%20a", std::nullopt},
        {"cmd + a", "cmd%20%2B%20a", std::nullopt},
        {" CMD+A ", "%20CMD%2BA%20", "cmd+a"},
        {"Shift++Tab", "Shift%2B%2BTab", "shift+tab"},
        // A piece that is only blank is no key: not Shift+Space, not the bare Shift, not a line break.
        {"shift+ +", "shift%2B%20%2B", std::nullopt},
        {"+\n+", "%2B%0A%2B", std::nullopt},
        {"shift+\t+tab", "shift%2B%09%2Btab", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.spec + "\"");
        const std::vector<std::string> expected =
            c.handed ? std::vector<std::string>{*c.handed} : std::vector<std::string>{};
        EXPECT_EQ(PreLoginServer::allowedKeySpec(c.spec), c.handed);

        EXPECT_EQ(handedAfter([&] { phone().sendPacket(CVPacket::keyCombo{c.spec, 1}); }), expected);

        const std::string query = std::string("/api/v2/cmd?c=key&a=") + c.encoded;
        EXPECT_EQ(handedAfter([&] {
                      const auto answer = phone().request("GET", query);
                      ASSERT_TRUE(answer);
                      EXPECT_EQ(answer->status, c.handed ? 200 : 403);
                  }),
                  expected);

        nlohmann::json action = {{"action", "key"}, {"argument", c.spec}};
        EXPECT_EQ(handedAfter([&] {
                      const auto answer = phone().request("POST", "/api/v2/cmd", action.dump());
                      ASSERT_TRUE(answer);
                      EXPECT_EQ(answer->status, c.handed ? 200 : 403);
                  }),
                  expected);
    }
}

}  // namespace
}  // namespace tavlin
