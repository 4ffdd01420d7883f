// The engine over real loopback sockets: a simulated phone talks to a TestHttpServer that runs
// HttpConnectionEngine with a fake device store and a recording router.
#include "TavlinMac/transport/http/http_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TavlinMac/transport/http/http_body.h"
#include "base/clock.h"
#include "kit/crypto.h"
#include "kit/models_pairing.h"
#include "tests/support/fake_request_authenticator.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/test_router.h"

namespace tavlin {
namespace {

using Headers = PhoneHeaders;

std::string errorOf(const std::optional<PhoneResponse>& response) {
    if (!response) return "(no response)";
    const auto json = response->json();
    return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : "(no error)";
}

class HttpEngineTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000.0);
    std::shared_ptr<FakeRequestAuthenticator> store = std::make_shared<FakeRequestAuthenticator>();
    std::shared_ptr<TestRouter> router = std::make_shared<TestRouter>();
    std::shared_ptr<RecordingEngineHost> host = std::make_shared<RecordingEngineHost>();
    std::shared_ptr<RecordingCameraSink> camera = std::make_shared<RecordingCameraSink>();
    std::unique_ptr<TestHttpServer> server;
    SimulatedPhone phone{"phone-1", clock};

    void SetUp() override {
        phone.pairWith(*store);
        start({.headReceive = 5.0, .bodyReceive = 5.0, .send = 5.0});
        ASSERT_TRUE(phone.connect(server->port()));
    }

    void start(HttpTimeouts timeouts) {
        server.reset();
        server = std::make_unique<TestHttpServer>(
            HttpEngineDependencies{store, router, clock, host, camera, nullptr},
            HttpEngineSettings{timeouts, {}});
    }

    // Sends bytes on a fresh connection and reads one answer.
    std::optional<PhoneResponse> exchange(const std::string& bytes, bool halfClose = false) {
        EXPECT_TRUE(phone.connect(server->port()));
        EXPECT_TRUE(phone.send(bytes));
        if (halfClose) phone.shutdownWrite();
        return phone.readResponse();
    }

    void expectRefusal(const std::optional<PhoneResponse>& response, int status, const std::string& error) {
        ASSERT_TRUE(response.has_value()) << error;
        EXPECT_EQ(response->status, status) << error;
        EXPECT_EQ(errorOf(response), error);
        ASSERT_NE(response->header("connection"), nullptr);
        EXPECT_EQ(*response->header("connection"), "close");
        EXPECT_TRUE(phone.waitForClose()) << error;
    }
};

TEST_F(HttpEngineTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    for (int i = 0; i < 4; ++i) {
        const std::string body = "{\"i\":" + std::to_string(i) + "}";
        auto response = phone.request("POST", "/api/v2/cmd?i=" + std::to_string(i), body);
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->reason, "OK");
        EXPECT_EQ(*response->header("connection"), "keep-alive");
        EXPECT_EQ(*response->header("content-type"), "application/json; charset=utf-8");
        const auto json = response->json();
        EXPECT_EQ(json["query"]["i"], std::to_string(i));
        EXPECT_EQ(json["device_id"], "phone-1");
        EXPECT_EQ(json["nonce"], phone.lastNonce());
        EXPECT_EQ(json["body_sha256"], sha256HexOf(body));
        EXPECT_EQ(json["loopback"], true);
    }
    EXPECT_EQ(router->requestCount(), 4u);
    EXPECT_TRUE(server->endedConnections().empty());
}

TEST_F(HttpEngineTest, PipelinedRequestsAreAnsweredInOrder) {
    // Bodies of every size, one far larger than a single receive, with the next head right behind it.
    const size_t sizes[] = {0, 100, 300'000, 5, 70'000};
    std::string batch;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        batch += phone.buildRequest("POST", "/api/v2/cmd?i=" + std::to_string(i), std::string(sizes[i], 'x'));
    }
    batch += phone.buildUnsignedRequest("GET", "/api/v2/ping");
    ASSERT_TRUE(phone.send(batch));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        auto response = phone.readResponse();
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(response->json()["query"]["i"], std::to_string(i));
        EXPECT_EQ(response->json()["body_bytes"], sizes[i]);
    }
    auto ping = phone.readResponse();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->json()["path"], "/api/v2/ping");
}

TEST_F(HttpEngineTest, HeadOverTheCapIsRefused) {
    std::string head = "GET /api/v2/ping HTTP/1.1\r\nX-Pad: ";
    head.resize(kMaxHeadBytes + 1, 'a');
    expectRefusal(exchange(head), 400, "headers too large");
}

TEST_F(HttpEngineTest, HeadOfExactlyTheCapWaitsForMore) {
    std::string head = "GET /api/v2/ping HTTP/1.1\r\nX-Pad: ";
    head.resize(kMaxHeadBytes, 'a');
    ASSERT_TRUE(phone.connect(server->port()));
    ASSERT_TRUE(phone.send(head));
    EXPECT_EQ(phone.readAvailable(0.3), "");
    ASSERT_TRUE(phone.send("\r\n\r\n"));
    auto response = phone.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
}

TEST_F(HttpEngineTest, SlowHeadAndIdleConnectionsTimeOut) {
    start({.headReceive = 0.2, .bodyReceive = 5.0, .send = 5.0});
    ASSERT_TRUE(phone.connect(server->port()));
    ASSERT_TRUE(phone.send("GET /api/v2/ping HTTP/1.1\r\nX-A: 1\r\n"));
    EXPECT_TRUE(phone.waitForClose(5.0));
    ASSERT_TRUE(server->waitForEndedConnections(1, 5.0));

    // An idle keep-alive connection ends the same way after its answer.
    ASSERT_TRUE(phone.connect(server->port()));
    auto response = phone.request("GET", "/api/v2/ping");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(*response->header("connection"), "keep-alive");
    EXPECT_TRUE(phone.waitForClose(5.0));
    ASSERT_TRUE(server->waitForEndedConnections(2, 5.0));
    EXPECT_EQ(server->endedConnections(), (std::vector<bool>{false, false}));
}

// Sends `bytes` one piece at a time, a tenth of a second apart, until the host closes the
// connection; true when it did before `guardSeconds`.
bool trickleUntilClosed(SimulatedPhone& phone, std::string_view bytes, size_t piece, double guardSeconds) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
    for (size_t at = 0; std::chrono::steady_clock::now() < guard; at += piece) {
        if (phone.waitForClose(0.1)) return true;
        if (at < bytes.size()) phone.send(bytes.substr(at, piece));
    }
    return false;
}

TEST_F(HttpEngineTest, AHeadTrickledFasterThanAnyReceiveTimeOutStillEndsByTheHeadDeadline) {
    start({.headReceive = 0.5, .bodyReceive = 30.0, .send = 5.0});
    ASSERT_TRUE(phone.connect(server->port()));
    std::string head = "GET /api/v2/ping HTTP/1.1\r\nX-Pad: ";
    head.resize(200, 'a');
    EXPECT_TRUE(trickleUntilClosed(phone, head, 1, 10.0));
    ASSERT_TRUE(server->waitForEndedConnections(1, 5.0));
    EXPECT_EQ(router->requestCount(), 0u);
}

// After the grace every second of waiting for the body must be paid for by the minimum pace: a body
// at six times the pace is read, one at a hundredth of it is cut off.
TEST_F(HttpEngineTest, ABodyMustKeepTheMinimumPaceAfterTheGrace) {
    start({.headReceive = 5.0,
           .bodyReceive = 30.0,
           .send = 5.0,
           .bodyGrace = 0.3,
           .bodyMinBytesPerSecond = 1000});
    auto sendHead = [&](size_t bodySize, std::string& request) {
        request = phone.buildRequest("POST", "/api/v2/cmd", std::string(bodySize, 'b'));
        const size_t headEnd = request.find("\r\n\r\n") + 4;
        EXPECT_TRUE(phone.connect(server->port()));
        EXPECT_TRUE(phone.send(request.substr(0, headEnd)));
        return headEnd;
    };

    std::string request;
    for (size_t at = sendHead(6'000, request); at < request.size(); at += 600) {
        EXPECT_EQ(phone.readAvailable(0.1), "");
        ASSERT_TRUE(phone.send(std::string_view(request).substr(at, 600)));
    }
    auto response = phone.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);

    const size_t headEnd = sendHead(100'000, request);
    EXPECT_TRUE(trickleUntilClosed(phone, std::string_view(request).substr(headEnd), 1, 10.0));
    ASSERT_TRUE(server->waitForEndedConnections(2, 5.0));
    EXPECT_EQ(router->requestCount(), 1u);
}

TEST_F(HttpEngineTest, BodyReceiveTimesOut) {
    start({.headReceive = 5.0, .bodyReceive = 0.2, .send = 5.0});
    ASSERT_TRUE(phone.connect(server->port()));
    const std::string request = phone.buildRequest("POST", "/api/v2/cmd", "0123456789");
    ASSERT_TRUE(phone.send(request.substr(0, request.size() - 4)));
    // The time-out has cancelled the connection, so its error answer cannot be written.
    EXPECT_FALSE(phone.readResponse().has_value());
    EXPECT_TRUE(phone.waitForClose());
    ASSERT_TRUE(server->waitForEndedConnections(1, 5.0));
    EXPECT_EQ(router->requestCount(), 0u);
}

TEST_F(HttpEngineTest, OriginIsRefusedAndOptionsAnsweredWithoutAuthentication) {
    expectRefusal(
        exchange(phone.buildRequest("GET", "/api/v2/cmd", {}, {}, {{"Origin", "https://example.com"}})), 403,
        "forbidden_origin");
    expectRefusal(exchange(phone.buildUnsignedRequest("OPTIONS", "/api/v2/cmd", {}, {{"Origin", ""}})), 403,
                  "forbidden_origin");

    ASSERT_TRUE(phone.connect(server->port()));
    ASSERT_TRUE(phone.send(phone.buildUnsignedRequest("OPTIONS", "/api/v2/cmd")));
    const std::string raw = phone.readAvailable(0.5);
    EXPECT_EQ(raw,
              "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store, no-cache, must-revalidate\r\nConnection: keep-alive\r\n\r\n");
    auto next = phone.request("GET", "/api/v2/cmd");
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(router->requestCount(), 1u);
}

TEST_F(HttpEngineTest, ConnectionHeaderDecidesKeepAlive) {
    struct Case {
        const char* version;
        const char* connection;
        bool keepAlive;
    };
    const Case cases[] = {
        {"HTTP/1.0", nullptr, false},
        {"HTTP/1.0", "keep-alive", true},
        {"HTTP/1.1", "Keep-Alive, close", false},
        {"HTTP/1.1", nullptr, true},
    };
    for (const Case& c : cases) {
        std::string request = std::string("GET /api/v2/ping ") + c.version + "\r\n";
        if (c.connection) request += std::string("Connection: ") + c.connection + "\r\n";
        auto response = exchange(request + "\r\n");
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(*response->header("connection"), c.keepAlive ? "keep-alive" : "close");
        if (!c.keepAlive) {
            EXPECT_TRUE(phone.waitForClose());
        }
    }
}

TEST_F(HttpEngineTest, RouterMayCloseTheConnection) {
    router->setHandler("/api/v2/cmd", [](const HttpRouteRequest&) {
        return jsonResponse(200, SimpleStatusResponse{true, std::nullopt, std::nullopt}, {}, true);
    });
    auto response = phone.request("GET", "/api/v2/cmd");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(*response->header("connection"), "close");
    EXPECT_TRUE(phone.waitForClose());
}

TEST_F(HttpEngineTest, SignatureFailuresAreRefused) {
    expectRefusal(
        exchange(phone.buildRequest("GET", "/api/v2/cmd", {}, {.signature = std::string(43, 'A') + "="})),
        403, "bad sig");
    expectRefusal(exchange(phone.buildRequest("GET", "/api/v2/cmd", {}, {.timestamp = 1'700'000'000 - 301})),
                  403, "stale ts");
    SimulatedPhone stranger("stranger", clock);
    stranger.setSecret(phone.secret());
    expectRefusal(exchange(stranger.buildRequest("GET", "/api/v2/cmd")), 403, "unauthorized device");
    expectRefusal(exchange(phone.buildUnsignedRequest("GET", "/api/v2/cmd")), 403, "unauthorized");
    EXPECT_EQ(router->requestCount(), 0u);
}

TEST_F(HttpEngineTest, ReplayedNonceIsRefused) {
    const std::string request =
        phone.buildRequest("POST", "/api/v2/cmd", "{}", {.nonceValue = "fixed-nonce"});
    auto first = exchange(request);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, 200);
    expectRefusal(exchange(request), 403, "bad sig");
    clock->advance(331);
    // Replayed past the nonce's lifetime, the time-stamp is stale by then.
    expectRefusal(exchange(request), 403, "stale ts");
}

TEST_F(HttpEngineTest, BodyHashRules) {
    // A nonce-carrying request announcing a body without a hash is refused before the body is sent.
    ASSERT_TRUE(phone.send(
        phone.buildRequest("POST", "/api/v2/cmd", {}, {.bodyHash = false}, {{"Content-Length", "3"}})));
    expectRefusal(phone.readResponse(), 403, "unauthorized");
    // So is a GET to an open route announcing a body.
    expectRefusal(exchange(phone.buildUnsignedRequest("GET", "/api/v2/ping", {}, {{"Content-Length", "3"}})),
                  403, "unauthorized");
    // A body that does not match its hash.
    expectRefusal(
        exchange(phone.buildRequest("POST", "/api/v2/cmd", "abc", {.bodyHashValue = sha256HexOf("abd")})),
        403, "unauthorized");

    // Upper-case hexadecimal matches, and so does a header padded with white space.
    std::string upper = sha256HexOf("abc");
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto upperResponse = exchange(phone.buildRequest("POST", "/api/v2/cmd", "abc", {.bodyHashValue = upper}));
    ASSERT_TRUE(upperResponse.has_value());
    EXPECT_EQ(upperResponse->status, 200);
    std::string padded = phone.buildRequest("POST", "/api/v2/cmd", "abc");
    const std::string hashLine = "X-CV-Body-SHA256: " + sha256HexOf("abc");
    padded.replace(padded.find(hashLine), hashLine.size(),
                   "X-CV-Body-SHA256: \t " + sha256HexOf("abc") + "  ");
    auto paddedResponse = exchange(padded);
    ASSERT_TRUE(paddedResponse.has_value());
    EXPECT_EQ(paddedResponse->status, 200);
    // A signed POST without nonce or hash may carry a body.
    auto unhashed =
        exchange(phone.buildRequest("POST", "/api/v2/cmd", "abc", {.nonce = false, .bodyHash = false}));
    ASSERT_TRUE(unhashed.has_value());
    EXPECT_EQ(unhashed->status, 200);
    EXPECT_EQ(unhashed->json()["body_bytes"], 3);
}

TEST_F(HttpEngineTest, ContentLengthBodiesAtAndOverTheLimit) {
    const std::string atLimit(kDefaultBodyLimit, 'b');
    auto response = phone.request("POST", "/api/v2/cmd", atLimit);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->json()["body_bytes"], kDefaultBodyLimit);

    // Over the limit: refused on the declared length, before "100 Continue" and before any body byte.
    const std::string overLimit(kDefaultBodyLimit + 1, 'b');
    std::string request =
        phone.buildRequest("POST", "/api/v2/cmd", overLimit, {}, {{"Expect", "100-continue"}});
    request.resize(request.size() - overLimit.size());
    ASSERT_TRUE(phone.connect(server->port()));
    ASSERT_TRUE(phone.send(request));
    auto refused = phone.readResponse();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 413);
    EXPECT_EQ(refused->reason, "Payload Too Large");
    EXPECT_EQ(errorOf(refused), "payload too large");
    EXPECT_TRUE(phone.waitForClose());
}

std::string chunked(const std::vector<size_t>& sizes, char fill, const std::string& trailers = "") {
    std::string out;
    char line[32];
    for (size_t size : sizes) {
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        out += line + std::string(size, fill) + "\r\n";
    }
    return out + "0\r\n" + trailers + "\r\n";
}

TEST_F(HttpEngineTest, ChunkedBodiesAtAndOverTheLimit) {
    const std::string body(kDefaultBodyLimit, 'c');
    const Headers framing{{"Transfer-Encoding", "chunked"}};
    const PhoneSigning signing{.bodyHashValue = sha256HexOf(body)};
    auto response =
        phone.request("POST", "/api/v2/cmd", chunked({1 << 20, 1 << 20, (1 << 20) - 5, (1 << 20) + 5}, 'c'),
                      signing, framing);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->json()["body_sha256"], sha256HexOf(body));

    // The chunk that crosses the limit is refused.
    const PhoneSigning unhashed{.nonce = false, .bodyHash = false};
    expectRefusal(exchange(phone.buildRequest("POST", "/api/v2/cmd",
                                              chunked({kDefaultBodyLimit - 10, 11}, 'c'), unhashed, framing)),
                  413, "payload too large");
}

TEST_F(HttpEngineTest, ChunkedTrailersAndPipelinedRest) {
    const Headers framing{{"Transfer-Encoding", "chunked"}};
    const PhoneSigning unhashed{.nonce = false, .bodyHash = false};
    std::string trailers;
    for (int i = 0; i < kMaxTrailerLines; ++i) trailers += "X-T" + std::to_string(i) + ": v\r\n";
    std::string batch =
        phone.buildRequest("POST", "/api/v2/cmd?i=1", chunked({3, 4}, 'z', trailers), unhashed, framing);
    batch += phone.buildRequest("POST", "/api/v2/cmd?i=2", "tail", unhashed);
    ASSERT_TRUE(phone.send(batch));
    auto first = phone.readResponse();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->json()["body_sha256"], sha256HexOf("zzzzzzz"));
    auto second = phone.readResponse();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->json()["query"]["i"], "2");
    EXPECT_EQ(second->json()["body_bytes"], 4);

    expectRefusal(
        exchange(phone.buildRequest("POST", "/api/v2/cmd", chunked({3}, 'z', trailers + "X-Last: v\r\n"),
                                    unhashed, framing)),
        400, "too many trailers");
}

TEST_F(HttpEngineTest, ExpectContinue) {
    for (const bool isChunked : {false, true}) {
        const std::string body = isChunked ? chunked({5}, 'e') : "eeeee";
        const Headers headers = isChunked
                                    ? Headers{{"Expect", "100-continue"}, {"Transfer-Encoding", "chunked"}}
                                    : Headers{{"Expect", "100-continue"}};
        const PhoneSigning signing{.bodyHashValue = sha256HexOf("eeeee")};
        std::string request = phone.buildRequest("POST", "/api/v2/cmd", body, signing, headers);
        request.resize(request.size() - body.size());
        ASSERT_TRUE(phone.send(request));
        auto interim = phone.readResponse();
        ASSERT_TRUE(interim.has_value());
        EXPECT_EQ(interim->status, 100);
        EXPECT_EQ(interim->reason, "Continue");
        ASSERT_TRUE(phone.send(body));
        auto final = phone.readResponse();
        ASSERT_TRUE(final.has_value());
        EXPECT_EQ(final->status, 200) << isChunked;
    }
    // Without a body to wait for, no interim answer is sent.
    ASSERT_TRUE(phone.send(phone.buildRequest("POST", "/api/v2/cmd", {}, {}, {{"Expect", "100-continue"}})));
    auto direct = phone.readResponse();
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->status, 200);
}

TEST_F(HttpEngineTest, MalformedRequestsAreAnsweredOrClosedNeverCrash) {
    const std::string pair = "POST /api/v2/pair HTTP/1.1\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool halfClose;
        int status;  // 0: closed without an answer
        const char* error;
    };
    const Case cases[] = {
        {"bad request line", "GARBAGE\r\n\r\n", false, 400, "malformed http request"},
        {"two-piece request line", "GET /api/v2/ping\r\n\r\n", false, 400, "malformed http request"},
        {"non-UTF-8 request line", "GET /\xff\xfe HTTP/1.1\r\n\r\n", false, 400, "malformed http request"},
        {"non-UTF-8 header line", "GET /api/v2/ping HTTP/1.1\r\nX-\xc0: v\r\n\r\n", false, 400,
         "malformed http request"},
        {"non-UTF-8 percent-encoded path", "GET /api/v2/ping%FF HTTP/1.1\r\n\r\n", false, 403,
         "unauthorized"},
        {"bad content-length", pair + "Content-Length: 5x\r\n\r\n", false, 400, "invalid content-length"},
        {"signed content-length", pair + "Content-Length: +5\r\n\r\n", false, 400, "invalid content-length"},
        {"two content-lengths", pair + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", false, 400,
         "invalid content-length"},
        {"chunked and content-length", pair + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
         false, 400, "invalid content-length"},
        {"unknown transfer-encoding", pair + "Transfer-Encoding: gzip\r\n\r\nhello", false, 400,
         "unsupported transfer-encoding"},
        {"transfer-encoding list", pair + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", false, 400,
         "unsupported transfer-encoding"},
        {"bad chunk size", pair + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, 400, "bad chunk size"},
        {"signed chunk size", pair + "Transfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n", false, 400,
         "bad chunk size"},
        {"negative zero chunk", pair + "Transfer-Encoding: chunked\r\n\r\n-0\r\n\r\n", false, 400,
         "bad chunk size"},
        {"empty first piece", pair + "Transfer-Encoding: chunked\r\n\r\n;5\r\nhello\r\n0\r\n\r\n", false, 400,
         "bad chunk size"},
        {"hex prefix", pair + "Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", false, 400,
         "bad chunk size"},
        {"chunk without terminator", pair + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", false, 400,
         "malformed chunk terminator"},
        {"truncated chunk", pair + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", true, 400,
         "incomplete chunk"},
        {"truncated chunked body", pair + "Transfer-Encoding: chunked\r\n\r\n", true, 400,
         "truncated chunked body"},
        {"truncated trailer", pair + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1", true, 400,
         "truncated chunked trailer"},
        {"non-UTF-8 chunk line", pair + "Transfer-Encoding: chunked\r\n\r\n5\xff\r\n", false, 400,
         "truncated chunked body"},
        {"endless chunk line",
         pair + "Transfer-Encoding: chunked\r\n\r\n" + std::string(kMaxPendingLineBytes + 1, '1'), false, 400,
         "truncated chunked body"},
        {"truncated body", pair + "Content-Length: 10\r\n\r\nhello", true, 400, "incomplete request body"},
        {"head cut short", "GET /api/v2/ping HTTP/1.1\r\nX-A: 1\r\n", true, 0, nullptr},
        {"line feeds only", "GET /api/v2/ping HTTP/1.1\n\n", true, 0, nullptr},
        {"nothing at all", "", true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = exchange(c.bytes, c.halfClose);
        if (c.status == 0) {
            EXPECT_FALSE(response.has_value());
            EXPECT_TRUE(phone.waitForClose());
        } else {
            expectRefusal(response, c.status, c.error);
        }
    }
    // A header line without a colon is skipped, and the request is served.
    auto skipped = exchange("GET /api/v2/ping HTTP/1.1\r\nNoColonHere\r\n\r\n");
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->status, 200);
    // The server still serves new connections.
    auto alive = exchange(phone.buildRequest("GET", "/api/v2/cmd"));
    ASSERT_TRUE(alive.has_value());
    EXPECT_EQ(alive->status, 200);
}

TEST_F(HttpEngineTest, PeerThatFinishesSendingStillGetsItsAnswer) {
    auto response = exchange(phone.buildRequest("GET", "/api/v2/cmd"), true);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(phone.waitForClose());
    ASSERT_TRUE(server->waitForEndedConnections(1, 5.0));
}

TEST_F(HttpEngineTest, StoppedServerEndsConnectionsAtTheLoopTop) {
    auto response = phone.request("GET", "/api/v2/cmd");
    ASSERT_TRUE(response.has_value());
    host->running = false;
    // The open connection ends at its next loop top, after at most the request already in flight.
    ASSERT_TRUE(phone.send(phone.buildRequest("GET", "/api/v2/cmd")));
    EXPECT_TRUE(phone.waitForClose());
    // A new connection ends before anything is read.
    ASSERT_TRUE(phone.connect(server->port()));
    ASSERT_TRUE(phone.send(phone.buildRequest("GET", "/api/v2/cmd")));
    EXPECT_FALSE(phone.readResponse().has_value());
    EXPECT_TRUE(phone.waitForClose());
    EXPECT_LE(router->requestCount(), 2u);
}

TEST_F(HttpEngineTest, CameraUpgradeHandsTheConnectionOver) {
    std::string request =
        phone.buildRequest("POST", "/api/v2/cam/stream", {}, {}, {{"Upgrade", "tavlin-cam-v1"}});
    ASSERT_TRUE(phone.send(request + "FIRST-RECORD"));
    EXPECT_EQ(phone.readAvailable(0.5),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: tavlin-cam-v1\r\nConnection: Upgrade\r\n"
              "Content-Length: 0\r\n\r\n");
    auto stream = camera->waitForStream(5.0);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(std::string(stream->leftover.begin(), stream->leftover.end()), "FIRST-RECORD");
    EXPECT_EQ(stream->sessionKey, store->sessionKey("phone-1"));
    ASSERT_TRUE(phone.send("NEXT"));
    EXPECT_EQ(RecordingCameraSink::read(*stream, 4, 5.0), "NEXT");
    ASSERT_TRUE(server->waitForEndedConnections(1, 5.0));
    EXPECT_EQ(server->endedConnections(), std::vector<bool>{true});
    EXPECT_EQ(host->cameraTakeovers(), 1);
}

TEST_F(HttpEngineTest, CameraUpgradeNeedsADeviceWithASessionKey) {
    SimulatedPhone keyless("keyless", clock);
    keyless.setSecret(store->pairDevice("keyless", false));
    expectRefusal(exchange(keyless.buildRequest("POST", "/api/v2/cam/stream")), 403, "unauthorized");
    expectRefusal(exchange(phone.buildUnsignedRequest("POST", "/api/v2/cam/stream")), 403, "unauthorized");
    EXPECT_FALSE(camera->waitForStream(0.1).has_value());
    EXPECT_EQ(host->cameraTakeovers(), 0);
}

TEST_F(HttpEngineTest, LoopbackTokenOverLoopback) {
    auto response = phone.request("GET", "/api/v2/devices", {}, {.sign = false},
                                  {{"X-CV-Local-Token", server->engine().localLoopbackToken()}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_FALSE(response->json().contains("device_id"));
}

TEST_F(HttpEngineTest, RouterMayAnswerLaterFromAnotherThread) {
    std::vector<std::thread> workers;
    std::mutex workersMutex;
    router->setAsyncHandler("/api/v2/slow", [&](HttpRouteRequest request, HttpResponder responder) {
        std::lock_guard lock(workersMutex);
        workers.emplace_back([request = std::move(request), responder = std::move(responder)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            responder.respond(TestRouter::echo(request));
        });
    });
    router->setAsyncHandler("/api/v2/dropped", [](HttpRouteRequest, HttpResponder) {});

    auto slow = phone.request("GET", "/api/v2/slow");
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->json()["path"], "/api/v2/slow");
    expectRefusal(exchange(phone.buildRequest("GET", "/api/v2/dropped")), 500, "internal error");
    for (auto& worker : workers) worker.join();
}

TEST_F(HttpEngineTest, PeerThatStopsReadingIsCutOffBySendTimeout) {
    start({.headReceive = 5.0, .bodyReceive = 5.0, .send = 0.3});
    router->setHandler("/api/v2/big", [](const HttpRouteRequest&) {
        HTTPResponse response;
        response.contentType = "application/octet-stream";
        response.body.assign(64 << 20, 'x');
        return response;
    });
    ASSERT_TRUE(phone.connect(server->port()));
    ASSERT_TRUE(phone.send(phone.buildRequest("GET", "/api/v2/big")));
    ASSERT_TRUE(server->waitForEndedConnections(1, 10.0));
    EXPECT_EQ(server->endedConnections(), std::vector<bool>{false});
}

}  // namespace
}  // namespace tavlin
