#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavlin {

namespace hmac_verification_case {
struct staleTimestamp {
    double skewSeconds = 0;  // this computer's time minus the request's, negative for the future
    bool operator==(const staleTimestamp&) const = default;
};
struct valid {
    bool operator==(const valid&) const = default;
};
struct badTimestamp {
    bool operator==(const badTimestamp&) const = default;
};
struct invalidSecret {
    bool operator==(const invalidSecret&) const = default;
};
struct invalidSignature {
    bool operator==(const invalidSignature&) const = default;
};
}  // namespace hmac_verification_case

// The outcome of checking a signed request.
struct CVHMACVerificationResult {
    using staleTimestamp = hmac_verification_case::staleTimestamp;
    using valid = hmac_verification_case::valid;
    using badTimestamp = hmac_verification_case::badTimestamp;
    using invalidSecret = hmac_verification_case::invalidSecret;
    using invalidSignature = hmac_verification_case::invalidSignature;

    using Value = std::variant<staleTimestamp, valid, badTimestamp, invalidSecret, invalidSignature>;

    Value value;

    template <class Case>
    requires std::is_constructible_v<Value, Case> CVHMACVerificationResult(Case c) : value(c) {}

    bool isValid() const { return std::holds_alternative<valid>(value); }
    // The short word a refusal carries: "stale ts", "bad ts", "unauthorized device", "bad sig";
    // none for valid.
    std::optional<std::string_view> reason() const;

    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value);
    }

    bool operator==(const CVHMACVerificationResult&) const = default;
};

namespace CVCrypto {

// The fixed tag at the head of the server proof's signed text, the same on every phone and host.
inline constexpr std::string_view serverProofTag = "PONG";

// The signed text: the newline form ("v2.1", id, ts, METHOD, path, nonce, body hash) when the
// nonce or the body hash is present and not empty, else the colon form (id:ts:METHOD:path).
// The method is written in ASCII upper case.
std::string canonicalRequestString(std::string_view deviceID, int64_t timestamp, std::string_view method,
                                   std::string_view path,
                                   std::optional<std::string_view> nonce = std::nullopt,
                                   std::optional<std::string_view> bodyHash = std::nullopt);

// Base64 HMAC-SHA256 of the canonical text under the secret. Throws CVCryptoError::invalidSecret.
std::string signature(std::string_view deviceID, int64_t timestamp, std::string_view method,
                      std::string_view path, std::string_view secretBase64,
                      std::optional<std::string_view> nonce = std::nullopt,
                      std::optional<std::string_view> bodyHash = std::nullopt);

// 16 random bytes as 32 lower-case hexadecimal digits.
std::string generateRequestNonce();

// The body hash to send: the given hash trimmed and lower-cased if anything is left, else the
// SHA-256 hex of a non-empty body, else none.
std::optional<std::string> bodyHash(std::optional<std::string_view> explicitHash,
                                    std::optional<std::span<const uint8_t>> body);

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// The headers of a signed request: device, timestamp and signature, then the nonce (when
// `includeNonce`) and the body hash (when there is one). `signingTime` is seconds since 1970,
// truncated toward zero. Throws CVCryptoError::invalidSecret.
HeaderFields signedRequestHeaders(std::string_view deviceID, std::string_view method, std::string_view path,
                                  std::string_view secretBase64, double signingTime,
                                  std::optional<std::string_view> explicitBodyHash = std::nullopt,
                                  std::optional<std::span<const uint8_t>> body = std::nullopt,
                                  bool includeNonce = true);

// Checks a signed request; never throws. Checks, first failure deciding: timestamp text,
// secret, signature length, line breaks, signature, then |now - timestamp| <= tolerance.
CVHMACVerificationResult verifyRequest(std::string_view deviceID, std::string_view timestampText,
                                       std::string_view method, double toleranceSeconds,
                                       std::string_view path, std::string_view signatureBase64,
                                       std::string_view secretBase64, double now,
                                       std::optional<std::string_view> nonce = std::nullopt,
                                       std::optional<std::string_view> bodyHash = std::nullopt);

// Base64 HMAC-SHA256 of serverProofTag "\n" deviceID "\n" nonce under the secret. Throws
// CVCryptoError: invalidNonce for an empty id or nonce or one with a line break, invalidSecret.
std::string serverProof(std::string_view deviceID, std::string_view nonce, std::string_view secretBase64);
// True only for the matching proof; never throws.
bool verifyServerProof(std::string_view deviceID, std::string_view nonce, std::string_view proof,
                       std::string_view secretBase64);

// True if any byte is a line feed or a carriage return.
bool containsLineBreak(std::string_view text);

}  // namespace CVCrypto

}  // namespace tavlin
