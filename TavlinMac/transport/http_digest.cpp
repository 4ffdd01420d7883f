#include "TavlinMac/transport/http_digest.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tavlin::http_digest {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string hexOf(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool containsLineBreak(std::string_view text) {
    return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

// An optional sign, then digits only, within the signed 64-bit range.
std::optional<int64_t> parseTimestamp(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1
                   ? std::numeric_limits<int64_t>::min()
                   : -int64_t(magnitude);
    return int64_t(magnitude);
}

const EVP_MD* sha256Algorithm() {
    // Fetched once: an implicit fetch per call takes the provider store's lock every time.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

std::vector<uint8_t> hmacSha256(std::span<const uint8_t> key, std::string_view message) {
    struct ContextDeleter {
        void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
    };
    // One HMAC context per thread, set to SHA-256 once and only re-keyed per call.
    thread_local std::unique_ptr<EVP_MAC_CTX, ContextDeleter> context = [] {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        EVP_MAC_free(mac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (ctx && EVP_MAC_CTX_set_params(ctx, params) != 1) {
            EVP_MAC_CTX_free(ctx);
            ctx = nullptr;
        }
        return std::unique_ptr<EVP_MAC_CTX, ContextDeleter>(ctx);
    }();
    std::vector<uint8_t> mac(EVP_MAX_MD_SIZE);
    size_t length = 0;
    if (!context || EVP_MAC_init(context.get(), key.data(), key.size(), nullptr) != 1 ||
        EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        EVP_MAC_final(context.get(), mac.data(), &length, mac.size()) != 1) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    mac.resize(length);
    return mac;
}

}  // namespace

std::string sha256Hex(std::span<const uint8_t> bytes) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256Algorithm(), nullptr)) {
        throw std::runtime_error("SHA-256 failed");
    }
    return hexOf(digest, length);
}

std::string sha256Hex(std::string_view bytes) {
    return sha256Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomHex(size_t byteCount) {
    std::vector<uint8_t> bytes(byteCount);
    if (byteCount > 0 && RAND_bytes(bytes.data(), static_cast<int>(byteCount)) != 1) {
        throw std::runtime_error("random source failed");
    }
    return hexOf(bytes.data(), bytes.size());
}

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kBase64[(v >> 18) & 63]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(kBase64[(v >> 6) & 63]);
        out.push_back(kBase64[v & 63]);
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (left == 2) v |= uint32_t(bytes[i + 1]) << 8;
        out.push_back(kBase64[(v >> 18) & 63]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(left == 2 ? kBase64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const size_t pos = i + k;
            if (pos >= text.size() - padding) {
                v[k] = 0;
            } else if ((v[k] = base64Value(text[pos])) < 0) {
                return std::nullopt;
            }
        }
        const uint32_t word = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | v[3];
        out.push_back(uint8_t(word >> 16));
        out.push_back(uint8_t(word >> 8));
        out.push_back(uint8_t(word));
    }
    out.resize(out.size() - padding);
    return out;
}

std::string canonicalRequestString(std::string_view deviceID, int64_t timestamp, std::string_view method,
                                   std::string_view path, const std::optional<std::string>& nonce,
                                   const std::optional<std::string>& bodyHash) {
    std::string upper(method);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const bool hasNonce = nonce && !nonce->empty();
    const bool hasBodyHash = bodyHash && !bodyHash->empty();
    std::string out;
    if (hasNonce || hasBodyHash) {
        out.append("v2.1\n").append(deviceID).append("\n").append(std::to_string(timestamp)).append("\n");
        out.append(upper).append("\n").append(path).append("\n");
        if (hasNonce) out.append(*nonce);
        out.append("\n");
        if (hasBodyHash) out.append(*bodyHash);
    } else {
        out.append(deviceID).append(":").append(std::to_string(timestamp)).append(":");
        out.append(upper).append(":").append(path);
    }
    return out;
}

std::optional<std::string> requestSignature(std::string_view deviceID, int64_t timestamp,
                                            std::string_view method, std::string_view path,
                                            std::string_view secretBase64,
                                            const std::optional<std::string>& nonce,
                                            const std::optional<std::string>& bodyHash) {
    auto secret = base64DecodeStrict(secretBase64);
    if (!secret || secret->size() != 32) return std::nullopt;
    return base64Encode(
        hmacSha256(*secret, canonicalRequestString(deviceID, timestamp, method, path, nonce, bodyHash)));
}

HTTPVerification verifyRequest(std::string_view deviceID, std::string_view timestampText,
                               std::string_view method, double toleranceSeconds, std::string_view path,
                               std::string_view signature, std::string_view secretBase64, double now,
                               const std::optional<std::string>& nonce,
                               const std::optional<std::string>& bodyHash) {
    const auto timestamp = parseTimestamp(timestampText);
    if (!timestamp) return HTTPVerification::refused("bad ts");
    const auto secret = base64DecodeStrict(secretBase64);
    if (!secret || secret->size() != 32) return HTTPVerification::refused("unauthorized device");
    const auto claimed = base64DecodeStrict(signature);
    if (!claimed || claimed->size() != 32) return HTTPVerification::refused("bad sig");
    if (containsLineBreak(deviceID) || containsLineBreak(method) || containsLineBreak(path) ||
        (nonce && containsLineBreak(*nonce)) || (bodyHash && containsLineBreak(*bodyHash))) {
        return HTTPVerification::refused("bad sig");
    }
    const auto expected =
        hmacSha256(*secret, canonicalRequestString(deviceID, *timestamp, method, path, nonce, bodyHash));
    if (expected.size() != claimed->size() ||
        CRYPTO_memcmp(expected.data(), claimed->data(), expected.size()) != 0) {
        return HTTPVerification::refused("bad sig");
    }
    if (std::fabs(now - double(*timestamp)) > toleranceSeconds) return HTTPVerification::refused("stale ts");
    return HTTPVerification::accepted();
}

}  // namespace tavlin::http_digest
