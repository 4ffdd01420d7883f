#include "kit/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "kit/base64.h"
#include "kit/utf8.h"

namespace tavlin::CVCrypto {

namespace {

std::span<const uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Algorithms are fetched once for the process and never freed.
EVP_MD* sha256Digest() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}
EVP_KDF* hkdfAlgorithm() {
    static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return kdf;
}

// These primitives cannot fail on valid arguments; a failure means OpenSSL itself is broken,
// and an unusable result must never pass for a key or a hash.
[[noreturn]] void primitiveFailed(const char* what) {
    throw std::runtime_error(std::string(what) + " failed");
}

// OSSL_PARAM wants a mutable pointer to the name; OpenSSL only reads it.
char sha256Name[] = "SHA256";

}  // namespace

std::vector<uint8_t> randomBytes(std::size_t n) {
    std::vector<uint8_t> out(n);
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) primitiveFailed("random source");
    return out;
}

std::string generateDeviceSecret() {
    auto bytes = randomBytes(32);
    std::string text = base64Encode(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return text;
}

std::string randomToken(int64_t byteCount) {
    const std::size_t n = static_cast<std::size_t>(std::max<int64_t>(byteCount, 16));
    return base64urlEncode(randomBytes(n));
}

std::vector<uint8_t> secretData(std::string_view secretBase64) {
    auto bytes = base64Decode(secretBase64);
    if (!bytes || bytes->size() != 32) throw CVCryptoError::invalidSecret();
    return std::move(*bytes);
}

std::array<uint8_t, 8> deviceIDHashData(std::string_view deviceID) {
    const Digest digest = sha256(asBytes(deviceID));
    std::array<uint8_t, 8> out{};
    std::copy_n(digest.begin(), 8, out.begin());
    return out;
}

uint64_t deviceIDHash(std::string_view deviceID) {
    uint64_t hash = 0;
    for (uint8_t b : deviceIDHashData(deviceID)) hash = (hash << 8) | b;
    return hash;
}

std::vector<uint8_t> hkdfSHA256(std::span<const uint8_t> inputKey, std::span<const uint8_t> salt,
                                std::span<const uint8_t> info, std::size_t length) {
    if (hkdfAlgorithm() == nullptr) primitiveFailed("HKDF");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(hkdfAlgorithm()),
                                                                  &EVP_KDF_CTX_free);
    if (!ctx) primitiveFailed("HKDF");
    // OSSL_PARAM wants non-const pointers; the KDF only reads them.
    auto param = [](const char* name, std::span<const uint8_t> bytes) {
        return OSSL_PARAM_construct_octet_string(name, const_cast<uint8_t*>(bytes.data()), bytes.size());
    };
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, sha256Name, 0),
        param(OSSL_KDF_PARAM_KEY, inputKey),
        param(OSSL_KDF_PARAM_SALT, salt),
        param(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    std::vector<uint8_t> out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) primitiveFailed("HKDF");
    return out;
}

CVSessionKey deriveSessionKey(std::span<const uint8_t> secret, std::optional<std::span<const uint8_t>> info) {
    if (secret.size() != 32) throw CVCryptoError::invalidSecret();
    auto bytes =
        hkdfSHA256(secret, asBytes(sessionKeySalt), info.value_or(asBytes(sessionKeyDefaultInfo)), 32);
    CVSessionKey key(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

CVSessionKey deriveSessionKey(std::string_view secretBase64, std::optional<std::span<const uint8_t>> info) {
    auto secret = secretData(secretBase64);
    CVSessionKey key = deriveSessionKey(secret, info);
    OPENSSL_cleanse(secret.data(), secret.size());
    return key;
}

Digest sha256(std::span<const uint8_t> bytes) {
    Digest out{};
    unsigned int len = 0;
    if (sha256Digest() == nullptr ||
        EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, sha256Digest(), nullptr) != 1) {
        primitiveFailed("SHA-256");
    }
    return out;
}

Digest hmacSHA256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    if (hmacAlgorithm() == nullptr) primitiveFailed("HMAC");
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(hmacAlgorithm()),
                                                                  &EVP_MAC_CTX_free);
    if (!ctx) primitiveFailed("HMAC");
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha256Name, 0),
        OSSL_PARAM_construct_end(),
    };
    // OpenSSL refuses a null key pointer even for an empty key.
    static const uint8_t emptyKey = 0;
    const uint8_t* keyData = key.empty() ? &emptyKey : key.data();
    Digest out{};
    std::size_t len = 0;
    if (EVP_MAC_init(ctx.get(), keyData, key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1 || len != out.size()) {
        primitiveFailed("HMAC");
    }
    return out;
}

std::string hexLower(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string sha256Hex(std::span<const uint8_t> bytes) {
    return hexLower(sha256(bytes));
}

bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return false;  // lengths are not secret
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    return constantTimeEquals(asBytes(a), asBytes(b));
}

std::string percentEncode(std::string_view text) {
    if (!isValidUTF8(text)) return {};
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string escapePlusSigns(std::string_view text) {
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.append(text.substr(i, 3));
            i += 2;
        } else if (c == '+') {
            out += "%2B";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tavlin::CVCrypto
