#include "kit/request_signature.h"

#include <openssl/crypto.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/strings.h"
#include "kit/base64.h"
#include "kit/constants.h"
#include "kit/crypto.h"

namespace tavlin {

std::optional<std::string_view> CVHMACVerificationResult::reason() const {
    struct Reason {
        std::optional<std::string_view> operator()(const staleTimestamp&) const { return "stale ts"; }
        std::optional<std::string_view> operator()(const valid&) const { return std::nullopt; }
        std::optional<std::string_view> operator()(const badTimestamp&) const { return "bad ts"; }
        std::optional<std::string_view> operator()(const invalidSecret&) const {
            return "unauthorized device";
        }
        std::optional<std::string_view> operator()(const invalidSignature&) const { return "bad sig"; }
    };
    return std::visit(Reason{}, value);
}

namespace CVCrypto {

namespace {

std::span<const uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool presentAndNonEmpty(const std::optional<std::string_view>& text) {
    return text && !text->empty();
}

// An optional sign, then one or more digits, within the signed 64-bit range.
std::optional<int64_t> parseTimestamp(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes the "-" but not a "+"; parsing the digits with the minus sign keeps
    // INT64_MIN in range.
    const std::string_view number = negative ? text.substr(text.size() - digits.size() - 1) : digits;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::string proofText(std::string_view deviceID, std::string_view nonce) {
    std::string text;
    text.reserve(serverProofTag.size() + deviceID.size() + nonce.size() + 2);
    text.append(serverProofTag).append("\n").append(deviceID).append("\n").append(nonce);
    return text;
}

bool usableProofInputs(std::string_view deviceID, std::string_view nonce) {
    return !deviceID.empty() && !nonce.empty() && !containsLineBreak(deviceID) && !containsLineBreak(nonce);
}

// Seconds since 1970 truncated toward zero; out-of-range and non-finite times are pinned so the
// conversion stays defined.
int64_t wholeSeconds(double time) {
    if (std::isnan(time)) return 0;
    constexpr double limit = 9.2233720368547748e18;  // 2^63, the first double outside the range
    if (time >= limit) return std::numeric_limits<int64_t>::max();
    if (time < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(time);
}

}  // namespace

std::string canonicalRequestString(std::string_view deviceID, int64_t timestamp, std::string_view method,
                                   std::string_view path, std::optional<std::string_view> nonce,
                                   std::optional<std::string_view> bodyHash) {
    const std::string ts = std::to_string(timestamp);
    const std::string upperMethod = asciiUppercased(method);
    std::string text;
    if (presentAndNonEmpty(nonce) || presentAndNonEmpty(bodyHash)) {
        const std::string_view n = nonce.value_or("");
        const std::string_view b = bodyHash.value_or("");
        text.reserve(5 + deviceID.size() + ts.size() + upperMethod.size() + path.size() + n.size() +
                     b.size() + 6);
        text.append("v2.1\n").append(deviceID).append("\n").append(ts).append("\n").append(upperMethod);
        text.append("\n").append(path).append("\n").append(n).append("\n").append(b);
    } else {
        text.reserve(deviceID.size() + ts.size() + upperMethod.size() + path.size() + 3);
        text.append(deviceID).append(":").append(ts).append(":").append(upperMethod).append(":").append(path);
    }
    return text;
}

std::string signature(std::string_view deviceID, int64_t timestamp, std::string_view method,
                      std::string_view path, std::string_view secretBase64,
                      std::optional<std::string_view> nonce, std::optional<std::string_view> bodyHash) {
    auto secret = secretData(secretBase64);
    const Digest mac = hmacSHA256(
        secret, asBytes(canonicalRequestString(deviceID, timestamp, method, path, nonce, bodyHash)));
    OPENSSL_cleanse(secret.data(), secret.size());
    return base64Encode(mac);
}

std::string generateRequestNonce() {
    return hexLower(randomBytes(16));
}

std::optional<std::string> bodyHash(std::optional<std::string_view> explicitHash,
                                    std::optional<std::span<const uint8_t>> body) {
    if (explicitHash) {
        const std::string_view hash = trimmedView(*explicitHash);
        if (!hash.empty()) return asciiLowercased(hash);
    }
    if (!body || body->empty()) return std::nullopt;
    return sha256Hex(*body);
}

HeaderFields signedRequestHeaders(std::string_view deviceID, std::string_view method, std::string_view path,
                                  std::string_view secretBase64, double signingTime,
                                  std::optional<std::string_view> explicitBodyHash,
                                  std::optional<std::span<const uint8_t>> body, bool includeNonce) {
    const int64_t timestamp = wholeSeconds(signingTime);
    std::optional<std::string> nonce;
    if (includeNonce) nonce = generateRequestNonce();
    const std::optional<std::string> hash = bodyHash(explicitBodyHash, body);
    const std::string sig = signature(deviceID, timestamp, method, path, secretBase64,
                                      nonce ? std::optional<std::string_view>(*nonce) : std::nullopt,
                                      hash ? std::optional<std::string_view>(*hash) : std::nullopt);

    HeaderFields headers = {
        {std::string(CVConstants::deviceHeader), std::string(deviceID)},
        {std::string(CVConstants::timestampHeader), std::to_string(timestamp)},
        {std::string(CVConstants::signatureHeader), sig},
    };
    if (nonce) headers.emplace_back(std::string(CVConstants::nonceHeader), *nonce);
    if (hash) headers.emplace_back(std::string(CVConstants::bodySHA256Header), *hash);
    return headers;
}

CVHMACVerificationResult verifyRequest(std::string_view deviceID, std::string_view timestampText,
                                       std::string_view method, double toleranceSeconds,
                                       std::string_view path, std::string_view signatureBase64,
                                       std::string_view secretBase64, double now,
                                       std::optional<std::string_view> nonce,
                                       std::optional<std::string_view> bodyHash) {
    using Result = CVHMACVerificationResult;
    const std::optional<int64_t> timestamp = parseTimestamp(timestampText);
    if (!timestamp) return Result::badTimestamp{};

    std::optional<std::vector<uint8_t>> secret = base64Decode(secretBase64);
    if (!secret || secret->size() != 32) return Result::invalidSecret{};
    const std::optional<std::vector<uint8_t>> given = base64Decode(signatureBase64);

    bool ok = given && given->size() == 32;
    ok = ok && !containsLineBreak(deviceID) && !containsLineBreak(method) && !containsLineBreak(path) &&
         !(nonce && containsLineBreak(*nonce)) && !(bodyHash && containsLineBreak(*bodyHash));
    if (ok) {
        const Digest expected = hmacSHA256(
            *secret, asBytes(canonicalRequestString(deviceID, *timestamp, method, path, nonce, bodyHash)));
        ok = constantTimeEquals(std::span<const uint8_t>(expected), *given);
    }
    OPENSSL_cleanse(secret->data(), secret->size());
    if (!ok) return Result::invalidSignature{};

    const double skew = now - static_cast<double>(*timestamp);
    // Written so that a time that cannot be compared (NaN) is refused, never let through.
    if (!(std::fabs(skew) <= toleranceSeconds)) return Result::staleTimestamp{skew};
    return Result::valid{};
}

std::string serverProof(std::string_view deviceID, std::string_view nonce, std::string_view secretBase64) {
    if (!usableProofInputs(deviceID, nonce)) throw CVCryptoError::invalidNonce();
    auto secret = secretData(secretBase64);
    const Digest mac = hmacSHA256(secret, asBytes(proofText(deviceID, nonce)));
    OPENSSL_cleanse(secret.data(), secret.size());
    return base64Encode(mac);
}

bool verifyServerProof(std::string_view deviceID, std::string_view nonce, std::string_view proof,
                       std::string_view secretBase64) {
    if (!usableProofInputs(deviceID, nonce)) return false;
    const auto given = base64Decode(proof);
    if (!given || given->size() != 32) return false;
    auto secret = base64Decode(secretBase64);
    if (!secret || secret->size() != 32) return false;
    const Digest expected = hmacSHA256(*secret, asBytes(proofText(deviceID, nonce)));
    OPENSSL_cleanse(secret->data(), secret->size());
    return constantTimeEquals(std::span<const uint8_t>(expected), *given);
}

bool containsLineBreak(std::string_view text) {
    return text.find_first_of("\n\r") != std::string_view::npos;
}

}  // namespace CVCrypto

}  // namespace tavlin
