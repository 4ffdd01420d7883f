#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/transport/request_authenticator.h"

// Digest, comparison and request-signature helpers of the HTTP engine, on OpenSSL. They follow the
// kit's rules for request signatures (canonical text in two forms, HMAC-SHA256, standard base64)
// and stand in for the kit's CVCrypto until the engine can call it directly.
namespace tavlin::http_digest {

// Lower-case hexadecimal SHA-256.
std::string sha256Hex(std::span<const uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

// False at once for different lengths; otherwise every byte pair is looked at.
bool constantTimeEquals(std::string_view a, std::string_view b);

// byteCount random bytes as lower-case hexadecimal.
std::string randomHex(size_t byteCount);

std::string base64Encode(std::span<const uint8_t> bytes);
// Strict standard base64 with padding; nothing for any other text.
std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text);

// The signed text: the newline form when a nonce or body hash is present, else the colon form.
std::string canonicalRequestString(std::string_view deviceID, int64_t timestamp, std::string_view method,
                                   std::string_view path, const std::optional<std::string>& nonce,
                                   const std::optional<std::string>& bodyHash);

// Base64 HMAC-SHA256 of the canonical text; nothing unless the secret decodes to 32 bytes.
std::optional<std::string> requestSignature(std::string_view deviceID, int64_t timestamp,
                                            std::string_view method, std::string_view path,
                                            std::string_view secretBase64,
                                            const std::optional<std::string>& nonce,
                                            const std::optional<std::string>& bodyHash);

// Verification in the kit's order: time-stamp text, secret, signature form, line breaks, HMAC, skew.
HTTPVerification verifyRequest(std::string_view deviceID, std::string_view timestampText,
                               std::string_view method, double toleranceSeconds, std::string_view path,
                               std::string_view signature, std::string_view secretBase64, double now,
                               const std::optional<std::string>& nonce,
                               const std::optional<std::string>& bodyHash);

}  // namespace tavlin::http_digest
