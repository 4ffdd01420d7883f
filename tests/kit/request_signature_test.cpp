#include "kit/request_signature.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kit/base64.h"
#include "kit/constants.h"
#include "kit/crypto.h"

namespace tavlin {
namespace {

using Bytes = std::vector<uint8_t>;
using Result = CVHMACVerificationResult;

// The 32 bytes 00..1f.
const std::string kSecret = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr int64_t kTs = 1700000000;
constexpr double kNow = 1700000000.0;
const std::string kBody = "{\"a\":1}";
const std::string kBodyHash = "015abd7f5cc57a2dd94b7590f04ad8084273905ee33ec5cebeae62276a97f862";

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(RequestSignature, CanonicalForms) {
    EXPECT_EQ(CVCrypto::canonicalRequestString("dev-1", kTs, "post", "/api/v2/cmd"),
              "dev-1:1700000000:POST:/api/v2/cmd");
    EXPECT_EQ(CVCrypto::canonicalRequestString("dev-1", -5, "GET", "/p", "", ""), "dev-1:-5:GET:/p");
    EXPECT_EQ(CVCrypto::canonicalRequestString("dev-1", kTs, "POST", "/api/v2/cmd", "abc123", kBodyHash),
              "v2.1\ndev-1\n1700000000\nPOST\n/api/v2/cmd\nabc123\n" + kBodyHash);
    EXPECT_EQ(CVCrypto::canonicalRequestString("d", 1, "GET", "/p", std::nullopt, "h"),
              "v2.1\nd\n1\nGET\n/p\n\nh");
    EXPECT_EQ(CVCrypto::canonicalRequestString("d", 1, "GET", "/p", "n", ""), "v2.1\nd\n1\nGET\n/p\nn\n");
}

// Signatures worked out with another HMAC implementation pin the bytes the phone signs.
TEST(RequestSignature, FixedSignaturesInBothForms) {
    const std::string colon = CVCrypto::signature("dev-1", kTs, "POST", "/api/v2/cmd", kSecret);
    EXPECT_EQ(colon, "8eOoq3x1dPlcPgZyyUup5oAl1JngxHXJV/08Ul/+dmk=");
    const std::string newline =
        CVCrypto::signature("dev-1", kTs, "POST", "/api/v2/cmd", kSecret, "abc123", kBodyHash);
    EXPECT_EQ(newline, "44tuGwHrmXo7qvxeQlMdxsFGXUAHbx3H8LvtXGup1IM=");

    EXPECT_EQ(
        CVCrypto::verifyRequest("dev-1", "1700000000", "POST", 300, "/api/v2/cmd", colon, kSecret, kNow),
        Result::valid{});
    EXPECT_EQ(CVCrypto::verifyRequest("dev-1", "1700000000", "POST", 300, "/api/v2/cmd", newline, kSecret,
                                      kNow, "abc123", kBodyHash),
              Result::valid{});
    // Leaving the nonce out changes the signed text.
    EXPECT_EQ(CVCrypto::verifyRequest("dev-1", "1700000000", "POST", 300, "/api/v2/cmd", newline, kSecret,
                                      kNow, std::nullopt, kBodyHash),
              Result::invalidSignature{});
    // A lower-case method verifies against the upper-case signature.
    EXPECT_EQ(
        CVCrypto::verifyRequest("dev-1", "1700000000", "post", 300, "/api/v2/cmd", colon, kSecret, kNow),
        Result::valid{});
    EXPECT_THROW(CVCrypto::signature("dev-1", kTs, "POST", "/p", base64Encode(Bytes(31, 1))), CVCryptoError);
}

TEST(RequestSignature, TimestampTexts) {
    const std::string sig = CVCrypto::signature("dev-1", kTs, "GET", "/p", kSecret);
    auto verify = [&](std::string_view ts) {
        return CVCrypto::verifyRequest("dev-1", ts, "GET", 300, "/p", sig, kSecret, kNow);
    };
    EXPECT_EQ(verify("+1700000000"), Result::valid{});
    EXPECT_EQ(verify("0001700000000"), Result::valid{});
    for (std::string_view bad : {"", " 1700000000", "1700000000 ", "1.7e9", "17000000x0", "+", "-", "+-1",
                                 "9223372036854775808", "-9223372036854775809"}) {
        EXPECT_EQ(verify(bad), Result::badTimestamp{}) << "'" << bad << "'";
    }
    // The extremes of the range parse; they are then merely wrongly signed.
    EXPECT_EQ(verify("9223372036854775807"), Result::invalidSignature{});
    EXPECT_EQ(verify("-9223372036854775808"), Result::invalidSignature{});
}

TEST(RequestSignature, SkewBoundary) {
    struct Case {
        int64_t offset;  // request time minus now
        Result expected;
    };
    const std::vector<Case> cases = {
        {0, Result::valid{}},
        {300, Result::valid{}},
        {-300, Result::valid{}},
        {301, Result::staleTimestamp{-301}},
        {-301, Result::staleTimestamp{301}},
    };
    for (const auto& c : cases) {
        const int64_t ts = kTs + c.offset;
        const std::string sig = CVCrypto::signature("dev-1", ts, "GET", "/p", kSecret);
        EXPECT_EQ(CVCrypto::verifyRequest("dev-1", std::to_string(ts), "GET", 300, "/p", sig, kSecret, kNow),
                  c.expected)
            << c.offset;
    }
    // Fractions of the current time count.
    const std::string sig = CVCrypto::signature("dev-1", kTs, "GET", "/p", kSecret);
    EXPECT_EQ(CVCrypto::verifyRequest("dev-1", "1700000000", "GET", 300, "/p", sig, kSecret, kNow + 300.5),
              Result::staleTimestamp{300.5});
    // A current time that cannot be compared never passes.
    const Result unknownTime = CVCrypto::verifyRequest("dev-1", "1700000000", "GET", 300, "/p", sig, kSecret,
                                                       std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(unknownTime.get<Result::staleTimestamp>(), nullptr);
}

TEST(RequestSignature, OrderOfChecksAndReasonWords) {
    const std::string goodSig = CVCrypto::signature("dev-1", kTs, "GET", "/p", kSecret);
    const std::string staleTs = "1600000000";
    const std::string staleSig = CVCrypto::signature("dev-1", 1600000000, "GET", "/p", kSecret);
    const std::string secret31 = base64Encode(Bytes(31, 1));
    struct Case {
        const char* name;
        std::string ts, sig, secret, path;
        std::optional<std::string> nonce;
        Result expected;
        std::optional<std::string_view> reason;
    };
    const std::vector<Case> cases = {
        {"valid", "1700000000", goodSig, kSecret, "/p", std::nullopt, Result::valid{}, std::nullopt},
        {"stale", staleTs, staleSig, kSecret, "/p", std::nullopt, Result::staleTimestamp{1e8}, "stale ts"},
        {"bad ts beats bad secret", "x", goodSig, "nope", "/p", std::nullopt, Result::badTimestamp{},
         "bad ts"},
        {"bad secret beats stale", staleTs, staleSig, secret31, "/p", std::nullopt, Result::invalidSecret{},
         "unauthorized device"},
        {"secret with a line feed", "1700000000", goodSig, kSecret + "\n", "/p", std::nullopt,
         Result::invalidSecret{}, "unauthorized device"},
        {"bad sig beats stale", staleTs, goodSig, kSecret, "/p", std::nullopt, Result::invalidSignature{},
         "bad sig"},
        {"signature of 31 bytes", "1700000000", base64Encode(Bytes(31, 1)), kSecret, "/p", std::nullopt,
         Result::invalidSignature{}, "bad sig"},
        {"signature not base64", "1700000000", "???", kSecret, "/p", std::nullopt, Result::invalidSignature{},
         "bad sig"},
        {"path with a line feed", "1700000000", goodSig, kSecret, "/p\n", std::nullopt,
         Result::invalidSignature{}, "bad sig"},
        {"nonce with a carriage return", "1700000000",
         CVCrypto::signature("dev-1", kTs, "GET", "/p", kSecret, "n\r"), kSecret, "/p", "n\r",
         Result::invalidSignature{}, "bad sig"},
    };
    for (const auto& c : cases) {
        const Result r =
            CVCrypto::verifyRequest("dev-1", c.ts, "GET", 300, c.path, c.sig, c.secret, kNow,
                                    c.nonce ? std::optional<std::string_view>(*c.nonce) : std::nullopt);
        EXPECT_EQ(r, c.expected) << c.name;
        EXPECT_EQ(r.reason(), c.reason) << c.name;
        EXPECT_EQ(r.isValid(), c.reason == std::nullopt) << c.name;
    }
    // Line breaks in the device id and the method are refused too, whatever the signature.
    EXPECT_EQ(CVCrypto::verifyRequest("dev\n1", "1700000000", "GET", 300, "/p", goodSig, kSecret, kNow),
              Result::invalidSignature{});
    EXPECT_EQ(CVCrypto::verifyRequest("dev-1", "1700000000", "GE\rT", 300, "/p", goodSig, kSecret, kNow),
              Result::invalidSignature{});
}

TEST(RequestSignature, SignedHeadersVerify) {
    const Bytes body = text(kBody);
    const auto headers = CVCrypto::signedRequestHeaders("dev-1", "POST", "/api/v2/cmd", kSecret, kNow + 0.9,
                                                        std::nullopt, body, true);
    ASSERT_EQ(headers.size(), 5u);
    const std::vector<std::string> names = {"X-CV-Device", "X-CV-TS", "X-CV-Sig", "X-CV-Nonce",
                                            "X-CV-Body-SHA256"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(headers[i].first, names[i]);
    std::map<std::string, std::string> h(headers.begin(), headers.end());
    EXPECT_EQ(h["X-CV-Device"], "dev-1");
    EXPECT_EQ(h["X-CV-TS"], "1700000000");
    EXPECT_EQ(h["X-CV-Body-SHA256"], kBodyHash);
    EXPECT_EQ(h["X-CV-Nonce"].size(), 32u);
    EXPECT_EQ(h["X-CV-Nonce"].find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(CVCrypto::verifyRequest(h["X-CV-Device"], h["X-CV-TS"], "POST", 300, "/api/v2/cmd",
                                      h["X-CV-Sig"], kSecret, kNow, h["X-CV-Nonce"], h["X-CV-Body-SHA256"]),
              Result::valid{});

    // Neither nonce nor body: three headers and the colon form.
    const auto bare = CVCrypto::signedRequestHeaders("dev-1", "GET", "/api/v2/status", kSecret, -1.5,
                                                     std::nullopt, std::nullopt, false);
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[1].second, "-1");
    EXPECT_EQ(bare[2].second, CVCrypto::signature("dev-1", -1, "GET", "/api/v2/status", kSecret));
    EXPECT_THROW(CVCrypto::signedRequestHeaders("dev-1", "GET", "/p", "bad", kNow), CVCryptoError);
}

TEST(RequestSignature, BodyHashToSend) {
    const Bytes body = text(kBody);
    EXPECT_EQ(CVCrypto::bodyHash(std::string_view(" \tABCdef\n"), body), "abcdef");
    EXPECT_EQ(CVCrypto::bodyHash(std::string_view(" \n"), body), kBodyHash);
    EXPECT_EQ(CVCrypto::bodyHash(std::nullopt, body), kBodyHash);
    EXPECT_EQ(CVCrypto::bodyHash(std::nullopt, Bytes{}), std::nullopt);
    EXPECT_EQ(CVCrypto::bodyHash(std::nullopt, std::nullopt), std::nullopt);
}

TEST(ServerProof, ProofAndCheckAgree) {
    EXPECT_EQ(CVCrypto::serverProofTag.size(), 4u);
    const std::string proof = CVCrypto::serverProof("dev-1", "challenge", kSecret);
    // The tag, a line feed, the id, a line feed, the nonce — worked out independently.
    EXPECT_EQ(proof, "qv+BHJ+VomK2mWBpUxtDejmIQwvQLZbrWI8kCImmiKE=");
    EXPECT_TRUE(CVCrypto::verifyServerProof("dev-1", "challenge", proof, kSecret));

    EXPECT_FALSE(CVCrypto::verifyServerProof("dev-1", "challenge2", proof, kSecret));
    EXPECT_FALSE(CVCrypto::verifyServerProof("dev-2", "challenge", proof, kSecret));
    EXPECT_FALSE(
        CVCrypto::verifyServerProof("dev-1", "challenge", proof, base64Encode(CVCrypto::randomBytes(32))));
    EXPECT_FALSE(CVCrypto::verifyServerProof("dev-1", "challenge", proof.substr(0, 40), kSecret));
    EXPECT_FALSE(CVCrypto::verifyServerProof("dev-1", "challenge", proof, "bad"));
}

TEST(ServerProof, RefusedInputs) {
    auto proofError = [](std::string_view id, std::string_view nonce, std::string_view secret) {
        try {
            CVCrypto::serverProof(id, nonce, secret);
        } catch (const CVCryptoError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "made a proof";
        return CVCryptoError::Case::invalidSignature;
    };
    using C = CVCryptoError::Case;
    for (const auto& [id, nonce] :
         std::vector<std::pair<std::string, std::string>>{{"", "n"}, {"d", ""}, {"d\n", "n"}, {"d", "n\r"}}) {
        EXPECT_EQ(proofError(id, nonce, kSecret), C::invalidNonce) << id << "/" << nonce;
        // Whatever proof is offered for such inputs, the check says no.
        EXPECT_FALSE(
            CVCrypto::verifyServerProof(id, nonce, CVCrypto::serverProof("d", "n", kSecret), kSecret));
    }
    EXPECT_EQ(proofError("d", "n", base64Encode(Bytes(33, 1))), C::invalidSecret);
    EXPECT_TRUE(CVCrypto::containsLineBreak("a\rb"));
    EXPECT_FALSE(CVCrypto::containsLineBreak("a b"));
}

}  // namespace
}  // namespace tavlin
