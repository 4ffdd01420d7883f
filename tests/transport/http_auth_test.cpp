#include "TavlinMac/transport/http/http_auth.h"

#include <gtest/gtest.h>

#include "TavlinMac/transport/http/http_engine.h"
#include "base/clock.h"
#include "kit/crypto.h"
#include "tests/support/fake_request_authenticator.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/test_router.h"

namespace tavlin {
namespace {

using Headers = PhoneHeaders;

class HttpAuthTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000.0);
    std::shared_ptr<FakeRequestAuthenticator> store = std::make_shared<FakeRequestAuthenticator>();
    std::shared_ptr<RecordingEngineHost> host = std::make_shared<RecordingEngineHost>();
    HttpConnectionEngine engine{{store, std::make_shared<TestRouter>(), clock, host, nullptr, nullptr}};
    SimulatedPhone phone{"phone-1", clock};

    void SetUp() override { phone.pairWith(*store); }

    static ParsedHTTPHead headOf(const std::string& request) {
        auto parsed = parseHTTPHead(std::string_view(request).substr(0, request.find("\r\n\r\n")));
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(ParsedHTTPHead{});
    }

    HTTPAuthOutcome signedOutcome(std::string_view method, std::string_view target,
                                  const PhoneSigning& signing = {}, const Headers& extra = {},
                                  bool loopback = false) {
        return engine.authenticate(headOf(phone.buildRequest(method, target, {}, signing, extra)), loopback,
                                   CVTransportKind::usb);
    }

    HTTPAuthOutcome unsignedOutcome(std::string_view method, std::string_view target,
                                    const Headers& extra = {}, bool loopback = false) {
        return engine.authenticate(headOf(phone.buildUnsignedRequest(method, target, {}, extra)), loopback,
                                   CVTransportKind::lan);
    }

    static std::string deniedReason(const HTTPAuthOutcome& outcome) {
        auto* denied = std::get_if<HTTPAuthOutcome::denied>(&outcome.value);
        return denied ? denied->reason : "(allowed)";
    }
};

TEST_F(HttpAuthTest, OpenRequestsAreAllowedWithoutIdentity) {
    struct Case {
        const char* method;
        const char* target;
        bool allowed;
    };
    const Case cases[] = {
        {"POST", "/api/v2/pair", true},      {"GET", "/api/v2/ping", true},
        {"GET", "/api/v2/status?x=1", true}, {"GET", "/api/v2/pair", false},
        {"POST", "/api/v2/ping", false},     {"GET", "/api/v2/cmd", false},
        {"GET", "/api/v2/devices", false},   {"GET", "/API/V2/PING", false},
    };
    for (const Case& c : cases) {
        const auto outcome = unsignedOutcome(c.method, c.target);
        ASSERT_EQ(outcome.isAllowed(), c.allowed) << c.method << " " << c.target;
        if (c.allowed) {
            const auto& allowed = std::get<HTTPAuthOutcome::allowed>(outcome.value);
            EXPECT_FALSE(allowed.deviceID || allowed.bodyHash || allowed.nonce || allowed.hasNonce);
        } else {
            EXPECT_EQ(deniedReason(outcome), "unauthorized");
        }
    }
    EXPECT_TRUE(store->calls().empty());
}

TEST_F(HttpAuthTest, EmptyDeviceHeaderCountsAsMissing) {
    EXPECT_TRUE(unsignedOutcome("GET", "/api/v2/ping", {{"X-CV-Device", "  "}}).isAllowed());
    EXPECT_TRUE(store->calls().empty());
}

TEST_F(HttpAuthTest, SignedRequestPassesHeadersToTheStore) {
    const std::string hash = std::string(64, 'a');
    const auto outcome =
        signedOutcome("post", "/api/v2/cmd?x=%20y", {.nonceValue = "n-1", .bodyHashValue = hash});
    ASSERT_TRUE(outcome.isAllowed()) << deniedReason(outcome);
    const auto& allowed = std::get<HTTPAuthOutcome::allowed>(outcome.value);
    EXPECT_EQ(allowed.deviceID, "phone-1");
    EXPECT_EQ(allowed.nonce, "n-1");
    EXPECT_TRUE(allowed.hasNonce);
    EXPECT_EQ(allowed.bodyHash, hash);

    const auto calls = store->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].deviceID, "phone-1");
    EXPECT_EQ(calls[0].timestamp, "1700000000");
    EXPECT_EQ(calls[0].method, "POST");
    EXPECT_EQ(calls[0].path, "/api/v2/cmd?x=%20y");  // the raw target, query included
    EXPECT_EQ(calls[0].nonce, "n-1");
    EXPECT_EQ(calls[0].bodyHash, hash);
    EXPECT_EQ(calls[0].now, 1'700'000'000.0);
    EXPECT_EQ(store->seenCount("phone-1"), 1);
}

TEST_F(HttpAuthTest, SignedRequestsAreNeverOpen) {
    // The ping route is open, but a request naming a device must carry a valid signature.
    EXPECT_EQ(deniedReason(signedOutcome("GET", "/api/v2/ping", {.signature = std::string(44, 'A')})),
              "bad sig");
    SimulatedPhone stranger("stranger", clock);
    stranger.setSecret(phone.secret());
    EXPECT_EQ(deniedReason(engine.authenticate(headOf(stranger.buildRequest("GET", "/api/v2/ping")), false,
                                               CVTransportKind::lan)),
              "unauthorized device");
}

TEST_F(HttpAuthTest, DenialReasons) {
    struct Case {
        const char* name;
        PhoneSigning signing;
        const char* reason;
    };
    const Case cases[] = {
        {"stale", {.timestamp = 1'700'000'000 - 301}, "stale ts"},
        {"future", {.timestamp = 1'700'000'000 + 301}, "stale ts"},
        {"edge", {.timestamp = 1'700'000'000 - 300}, "(allowed)"},
        {"no signature", {.signature = ""}, "bad sig"},
        {"not base64", {.signature = "!!!"}, "bad sig"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deniedReason(signedOutcome("GET", "/api/v2/cmd", c.signing)), c.reason) << c.name;
    }

    auto head = headOf(phone.buildRequest("GET", "/api/v2/cmd"));
    head.headers["x-cv-ts"] = "12x";
    EXPECT_EQ(deniedReason(engine.authenticate(head, false, CVTransportKind::lan)), "bad ts");
}

TEST_F(HttpAuthTest, ReplayedNonceReadsAsBadSignature) {
    EXPECT_TRUE(signedOutcome("GET", "/api/v2/cmd", {.nonceValue = "same"}).isAllowed());
    EXPECT_EQ(deniedReason(signedOutcome("GET", "/api/v2/cmd", {.nonceValue = "same"})), "bad sig");
    // Another device may use the same nonce.
    SimulatedPhone other("phone-2", clock);
    other.pairWith(*store);
    EXPECT_TRUE(
        engine
            .authenticate(headOf(other.buildRequest("GET", "/api/v2/cmd", {}, {.nonceValue = "same"})), false,
                          CVTransportKind::lan)
            .isAllowed());
}

TEST_F(HttpAuthTest, BlankNonceAndBodyHashCountAsAbsent) {
    auto head = headOf(phone.buildRequest("GET", "/api/v2/cmd", {}, {.nonce = false, .bodyHash = false}));
    head.headers["x-cv-nonce"] = " \t";
    head.headers["x-cv-body-sha256"] = "";
    const auto outcome = engine.authenticate(head, false, CVTransportKind::lan);
    ASSERT_TRUE(outcome.isAllowed()) << deniedReason(outcome);
    const auto& allowed = std::get<HTTPAuthOutcome::allowed>(outcome.value);
    EXPECT_FALSE(allowed.hasNonce);
    EXPECT_FALSE(allowed.nonce);
    EXPECT_FALSE(allowed.bodyHash);
    EXPECT_FALSE(store->calls().back().nonce);
}

TEST_F(HttpAuthTest, LoopbackTokenOpensDeviceManagementToLocalPeersOnly) {
    const std::string token = engine.localLoopbackToken();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    struct Case {
        const char* target;
        std::optional<std::string> token;
        bool loopback;
        bool allowed;
    };
    std::string wrong = token;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const Case cases[] = {
        {"/api/v2/devices", token, true, true},
        {"/api/v2/devices/remove", token, true, true},
        {"/api/v2/devices", token, false, false},
        {"/api/v2/devices", wrong, true, false},
        {"/api/v2/devices", token.substr(1), true, false},
        {"/api/v2/devices", std::string(""), true, false},
        {"/api/v2/devices", std::nullopt, true, false},
        {"/api/v2/cmd", token, true, false},
    };
    for (const Case& c : cases) {
        Headers extra;
        if (c.token) extra.emplace_back("X-CV-Local-Token", *c.token);
        for (const char* method : {"GET", "POST"}) {
            EXPECT_EQ(unsignedOutcome(method, c.target, extra, c.loopback).isAllowed(), c.allowed)
                << c.target << " loopback=" << c.loopback;
        }
    }
}

TEST_F(HttpAuthTest, RoundTripIsReportedOnlyForValidSignedRequestsInRange) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0", 0},
        {"4999", 4999},
        {"+12", 12},
        {"-0", 0},
        {"5000", std::nullopt},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"12.5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        const size_t before = host->roundTrips().size();
        ASSERT_TRUE(signedOutcome("GET", "/api/v2/cmd", {}, {{"X-CV-RTT", value}}).isAllowed());
        const auto reports = host->roundTrips();
        if (expected) {
            ASSERT_EQ(reports.size(), before + 1) << value;
            EXPECT_EQ(reports.back().latencyMs, *expected);
            EXPECT_EQ(reports.back().deviceID, "phone-1");
            EXPECT_EQ(reports.back().transport, CVTransportKind::usb);
        } else {
            EXPECT_EQ(reports.size(), before) << value;
        }
    }
    const size_t before = host->roundTrips().size();
    unsignedOutcome("GET", "/api/v2/ping", {{"X-CV-RTT", "10"}});
    signedOutcome("GET", "/api/v2/cmd", {.signature = ""}, {{"X-CV-RTT", "10"}});
    EXPECT_EQ(host->roundTrips().size(), before);
}

TEST(HttpBodyCheck, Rules) {
    const std::string body = "hello";
    const std::string hash = sha256HexOf(body);
    const std::string emptyHash = sha256HexOf("");
    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto bytes = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    struct Case {
        const char* name;
        HTTPAuthOutcome::allowed outcome;
        const char* method;
        std::string body;
        bool passes;
    };
    const Case cases[] = {
        {"matching hash", {"d", hash, true, "n"}, "POST", body, true},
        {"upper-case hash", {"d", upper, true, "n"}, "POST", body, true},
        {"wrong hash", {"d", emptyHash, true, "n"}, "POST", body, false},
        {"hash of empty body", {"d", emptyHash, true, "n"}, "GET", "", true},
        {"nonce without hash, body", {"d", std::nullopt, true, "n"}, "POST", body, false},
        {"nonce without hash, empty", {"d", std::nullopt, true, "n"}, "POST", "", true},
        {"GET without hash, body", {std::nullopt, std::nullopt, false, std::nullopt}, "GET", body, false},
        {"signed POST without nonce", {"d", std::nullopt, false, std::nullopt}, "POST", body, true},
        {"open POST", {std::nullopt, std::nullopt, false, std::nullopt}, "POST", body, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bodyPassesCheck(c.outcome, c.method, bytes(c.body)), c.passes) << c.name;
    }
}

}  // namespace
}  // namespace tavlin
