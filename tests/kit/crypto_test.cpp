#include "kit/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kit/base64.h"

namespace tavlin {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(std::string_view hex) {
    Bytes out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); ++i) {
        if (hex[i] == ' ' || hex[i] == ':') continue;
        out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
        ++i;
    }
    return out;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes counting(uint8_t from, std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(from + i);
    return out;
}

// ---- Known answers from the RFCs ----

TEST(CryptoKnownAnswers, SHA256OfNothing) {
    EXPECT_EQ(CVCrypto::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(CryptoKnownAnswers, HMACSHA256Rfc4231Case2) {
    const auto mac = CVCrypto::hmacSHA256(text("Jefe"), text("what do ya want for nothing?"));
    EXPECT_EQ(CVCrypto::hexLower(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CryptoKnownAnswers, HKDFSHA256Rfc5869Case1) {
    const Bytes ikm(22, 0x0b);
    const auto okm =
        CVCrypto::hkdfSHA256(ikm, fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(CVCrypto::hexLower(okm),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

// RFC 8439 §2.8.2. Its nonce, 07000000 || 4041424344454647, is a 32-bit prefix and a 64-bit
// counter, exactly the shape of a frame nonce.
struct Rfc8439 {
    const CVSessionKey key{counting(0x80, 32)};
    const uint32_t prefix = 0x07000000;
    const uint64_t seq = 0x4041424344454647ULL;
    const Bytes aad = fromHex("50515253c0c1c2c3c4c5c6c7");
    const Bytes plaintext = text(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen would be it.");
    const Bytes sealed = fromHex(
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691");
};

TEST(CryptoKnownAnswers, ChaCha20Poly1305Rfc8439Section2_8_2) {
    const Rfc8439 v;
    EXPECT_EQ(CVCrypto::makeNonce(v.prefix, v.seq),
              (CVNonce{0x07, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}));
    EXPECT_EQ(CVCrypto::seal(v.plaintext, v.key, v.prefix, v.seq, v.aad), v.sealed);
    EXPECT_EQ(CVCrypto::open(v.sealed, v.key, v.prefix, v.seq, v.aad), v.plaintext);
}

// ---- Sealing and opening ----

TEST(CryptoAead, ReusedContextsGiveTheSameBytesAsFreshOnes) {
    const Rfc8439 v;
    const CVSessionKey reused(counting(0x80, 32));
    for (uint64_t seq = 0; seq < 20; ++seq) {
        const CVSessionKey fresh(counting(0x80, 32));
        const Bytes sealed = CVCrypto::seal(v.plaintext, reused, v.prefix, seq, v.aad);
        EXPECT_EQ(sealed, CVCrypto::seal(v.plaintext, fresh, v.prefix, seq, v.aad)) << seq;
        EXPECT_EQ(CVCrypto::open(sealed, reused, v.prefix, seq, v.aad), v.plaintext) << seq;
    }
    // The reused context still produces the published answer after all that.
    EXPECT_EQ(CVCrypto::seal(v.plaintext, reused, v.prefix, v.seq, v.aad), v.sealed);
}

TEST(CryptoAead, OpeningFailuresAndRecovery) {
    const Rfc8439 v;
    auto openError = [&](const Bytes& sealed, const CVSessionKey& key, uint32_t prefix, uint64_t seq,
                         const Bytes& aad) {
        try {
            CVCrypto::open(sealed, key, prefix, seq, aad);
        } catch (const CVCryptoError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "opened";
        return CVCryptoError::Case::invalidSignature;
    };
    Bytes badTag = v.sealed;
    badTag.back() ^= 1;
    Bytes badText = v.sealed;
    badText[0] ^= 0x80;
    Bytes badAad = v.aad;
    badAad[3] ^= 1;
    using C = CVCryptoError::Case;
    EXPECT_EQ(openError(badTag, v.key, v.prefix, v.seq, v.aad), C::authenticationFailed);
    EXPECT_EQ(openError(badText, v.key, v.prefix, v.seq, v.aad), C::authenticationFailed);
    EXPECT_EQ(openError(v.sealed, v.key, v.prefix, v.seq, badAad), C::authenticationFailed);
    EXPECT_EQ(openError(v.sealed, v.key, v.prefix + 1, v.seq, v.aad), C::authenticationFailed);
    EXPECT_EQ(openError(v.sealed, v.key, v.prefix, v.seq + 1, v.aad), C::authenticationFailed);
    EXPECT_EQ(openError(v.sealed, CVSessionKey(counting(0x81, 32)), v.prefix, v.seq, v.aad),
              C::authenticationFailed);
    EXPECT_EQ(openError(Bytes(15, 0), v.key, v.prefix, v.seq, v.aad), C::invalidCiphertext);
    // A key of the wrong size is refused by the cipher, in both directions.
    EXPECT_EQ(openError(v.sealed, CVSessionKey(counting(0x80, 31)), v.prefix, v.seq, v.aad),
              C::authenticationFailed);
    EXPECT_THROW(CVCrypto::seal(v.plaintext, CVSessionKey(counting(0x80, 16)), v.prefix, v.seq, v.aad),
                 CVCryptoError);

    // After all those failures the same key object opens good input.
    EXPECT_EQ(CVCrypto::open(v.sealed, v.key, v.prefix, v.seq, v.aad), v.plaintext);
}

TEST(CryptoAead, EmptyPlaintextAndAadRoundTripAndDirectionsDiffer) {
    const CVSessionKey key(counting(1, 32));
    const Bytes empty;
    const Bytes sealed = CVCrypto::seal(empty, key, CVPacketDirection::clientToServer, 9, empty);
    EXPECT_EQ(sealed.size(), 16u);
    EXPECT_TRUE(CVCrypto::open(sealed, key, CVPacketDirection::clientToServer, 9, empty).empty());
    EXPECT_THROW(CVCrypto::open(sealed, key, CVPacketDirection::serverToClient, 9, empty), CVCryptoError);
    EXPECT_EQ(noncePrefix(CVPacketDirection::clientToServer), 0x43564332u);  // "CVC2"
    EXPECT_EQ(CVCrypto::makeNonce(noncePrefix(CVPacketDirection::serverToClient), 1),
              (CVNonce{'C', 'V', 'S', '2', 0, 0, 0, 0, 0, 0, 0, 1}));
}

// The device store hands copies of one key to the UDP queue (opening) and to senders on other
// threads (sealing); every result must still be right.
TEST(CryptoAead, OneKeySealsAndOpensFromManyThreadsAtOnce) {
    const CVSessionKey shared(counting(7, 32));
    const Bytes aad = text("header");
    constexpr int threads = 8;
    constexpr uint64_t perThread = 300;
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const CVSessionKey key = shared;  // copies share the contexts
            const CVSessionKey reference(counting(7, 32));
            for (uint64_t i = 0; i < perThread; ++i) {
                const uint64_t seq = static_cast<uint64_t>(t) * perThread + i;
                const Bytes plain = text("packet " + std::to_string(seq));
                const Bytes sealed = CVCrypto::seal(plain, key, 0x43564332u, seq, aad);
                if (sealed != CVCrypto::seal(plain, reference, 0x43564332u, seq, aad)) ++failures[t];
                if (CVCrypto::open(sealed, key, 0x43564332u, seq, aad) != plain) ++failures[t];
            }
        });
    }
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// ---- Secrets, tokens, hashes, keys ----

TEST(CryptoSecrets, GeneratedSecretsAndTokens) {
    const std::string secret = CVCrypto::generateDeviceSecret();
    EXPECT_EQ(secret.size(), 44u);
    EXPECT_EQ(secret.back(), '=');
    EXPECT_EQ(CVCrypto::secretData(secret).size(), 32u);
    EXPECT_NE(secret, CVCrypto::generateDeviceSecret());

    const std::vector<std::pair<int64_t, std::size_t>> lengths = {{0, 22},  {-3, 22}, {16, 22},
                                                                  {17, 23}, {24, 32}, {100, 134}};
    for (const auto& [count, chars] : lengths) {
        for (int i = 0; i < 20; ++i) {
            const std::string token = CVCrypto::randomToken(count);
            EXPECT_EQ(token.size(), chars) << count;
            EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << token;
        }
    }
}

TEST(CryptoSecrets, SecretCheckIsStrict) {
    const Bytes bytes32 = counting(0, 32);
    const std::string good = base64Encode(bytes32);
    EXPECT_EQ(good, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    EXPECT_EQ(CVCrypto::secretData(good), bytes32);
    const std::vector<std::string> bad = {
        base64Encode(counting(0, 31)),
        base64Encode(counting(0, 33)),
        good + "\n",
        " " + good,
        good.substr(0, 43),  // padding left out
        "",
        base64urlEncode(Bytes(32, 0xFB)),
    };
    for (const auto& text : bad) {
        try {
            CVCrypto::secretData(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const CVCryptoError& e) {
            EXPECT_EQ(e, CVCryptoError::invalidSecret());
        }
    }
}

TEST(CryptoSecrets, DeviceIDHash) {
    EXPECT_EQ(CVCrypto::deviceIDHash(""), 0xe3b0c44298fc1c14ULL);
    EXPECT_EQ(CVCrypto::deviceIDHashData(""),
              (std::array<uint8_t, 8>{0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14}));
    // The id is hashed exactly as given.
    EXPECT_NE(CVCrypto::deviceIDHash("Phone"), CVCrypto::deviceIDHash("phone"));
    EXPECT_NE(CVCrypto::deviceIDHash("phone "), CVCrypto::deviceIDHash("phone"));
}

TEST(CryptoSecrets, SessionKeyDerivation) {
    const Bytes secret = counting(0, 32);
    const std::string secretText = base64Encode(secret);
    // Extract-then-expand written out with HMAC, over the two labels.
    const auto prk = CVCrypto::hmacSHA256(text("Vintorlas-QXN-Grit-r7"), secret);
    Bytes info = text("Vintorlas-QXN-FrameTally-r7");
    info.push_back(1);
    const auto okm = CVCrypto::hmacSHA256(prk, info);
    EXPECT_EQ(CVCrypto::hexLower(okm), "4a28260ba49b113360924c2a18f633d53ef4b5b151673caae221ce04c5473a44");

    const CVSessionKey key = CVCrypto::deriveSessionKey(secret);
    EXPECT_EQ(Bytes(key.bytes().begin(), key.bytes().end()), Bytes(okm.begin(), okm.end()));
    EXPECT_EQ(CVCrypto::deriveSessionKey(secretText), key);
    EXPECT_EQ(CVCrypto::deriveSessionKey(secret, text("Vintorlas-QXN-FrameTally-r7")), key);
    EXPECT_FALSE(CVCrypto::deriveSessionKey(secret, text("other")) == key);
    EXPECT_FALSE(CVCrypto::deriveSessionKey(secret, Bytes{}) == key);

    EXPECT_THROW(CVCrypto::deriveSessionKey(counting(0, 31)), CVCryptoError);
    EXPECT_THROW(CVCrypto::deriveSessionKey(base64Encode(counting(0, 33))), CVCryptoError);
}

// ---- Small helpers ----

TEST(CryptoHelpers, ConstantTimeEquals) {
    EXPECT_TRUE(CVCrypto::constantTimeEquals(std::string_view(""), std::string_view("")));
    EXPECT_FALSE(CVCrypto::constantTimeEquals(std::string_view("a"), std::string_view("ab")));
    EXPECT_TRUE(CVCrypto::constantTimeEquals(std::string_view("secret"), std::string_view("secret")));
    EXPECT_FALSE(CVCrypto::constantTimeEquals(std::string_view("secret"), std::string_view("secreT")));
    EXPECT_FALSE(CVCrypto::constantTimeEquals(Bytes{1, 2, 3}, Bytes{0, 2, 3}));
}

TEST(CryptoHelpers, PercentEncode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a b", "a%20b"}, {"dir/file.txt", "dir%2Ffile.txt"},     {"-._~AZaz09", "-._~AZaz09"},
        {"é", "%C3%A9"},  {"100%+?&=#", "100%25%2B%3F%26%3D%23"}, {"", ""},
        {"\xC3", ""},  // not UTF-8: cannot be encoded
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CVCrypto::percentEncode(in), out) << in;
}

TEST(CryptoHelpers, EscapePlusSigns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a+b", "a%2Bb"},
        {"%2B stays", "%2B stays"},
        {"%2b+%zz+%", "%2b%2B%zz%2B%"},
        {"50%+", "50%%2B"},
        {"%4", "%4"},
        {"no plus", "no plus"},
        {"++", "%2B%2B"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CVCrypto::escapePlusSigns(in), out) << in;
}

TEST(CryptoHelpers, ErrorTexts) {
    const std::vector<std::pair<CVCryptoError, std::string>> cases = {
        {CVCryptoError::invalidSecret(), "Invalid device secret (expected 32-byte base64)."},
        {CVCryptoError::invalidCiphertext(),
         "Ciphertext is malformed or shorter than 16-byte authentication tag."},
        {CVCryptoError::invalidNonce(), "Failed to construct 12-byte ChaCha20-Poly1305 nonce."},
        {CVCryptoError::authenticationFailed(), "ChaCha20-Poly1305 authentication or decryption failed."},
        {CVCryptoError::invalidSignature(), "Control-plane HMAC signature is invalid."},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(error.what(), message);
}

// ---- base64 ----

TEST(Base64, Rfc4648VectorsRoundTrip) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(text(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), text(plain)) << encoded;
    }
    EXPECT_EQ(base64urlEncode(Bytes{0xFB, 0xFF}), "-_8");
    EXPECT_EQ(base64Encode(Bytes{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, StrictDecoderRefusesEverythingElse) {
    const std::vector<std::string> bad = {
        "Zg=",  "Zg",   "Zm9v\n", " Zm9v",    "Zm9v YmFy", "Zm8-",     "Zm8_",
        "Z===", "====", "=Zm9",   "Zg==Zg==", "Zm=v",      "Zm9v\r\n",
        "Zh==",  // bits beyond the last byte are not zero
        "Zm9=",
    };
    for (const auto& text : bad) EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

}  // namespace
}  // namespace tavlin
