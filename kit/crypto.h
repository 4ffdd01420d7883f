#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/crypto_aead.h"
#include "kit/crypto_error.h"

namespace tavlin {

// Device secrets, tokens, device-id hashes, session keys and the small helpers that pairing,
// request signatures and the packet channel share. Everything here may run on any thread.
// Sealing and opening are in kit/crypto_aead.h, request signatures in kit/request_signature.h.
namespace CVCrypto {

using Digest = std::array<uint8_t, 32>;

// Key-derivation labels of the session key.
inline constexpr std::string_view sessionKeySalt = "Vintorlas-QXN-Grit-r7";
inline constexpr std::string_view sessionKeyDefaultInfo = "Vintorlas-QXN-FrameTally-r7";

// n bytes from the system's cryptographic random source. Throws std::runtime_error if the
// source fails, rather than hand out predictable bytes.
std::vector<uint8_t> randomBytes(std::size_t n);

// A new 32-byte secret as standard base64 (44 characters).
std::string generateDeviceSecret();
// base64url of max(byteCount, 16) random bytes.
std::string randomToken(int64_t byteCount);
// The 32 bytes of a secret text (strict standard base64); throws CVCryptoError::invalidSecret.
std::vector<uint8_t> secretData(std::string_view secretBase64);

// First 8 bytes of SHA-256 of the id's UTF-8 bytes, big-endian.
uint64_t deviceIDHash(std::string_view deviceID);
std::array<uint8_t, 8> deviceIDHashData(std::string_view deviceID);

// HKDF-SHA256 (RFC 5869) of the secret with the salt label and `info` (default: the default info
// label). Throws CVCryptoError::invalidSecret unless the secret is exactly 32 bytes.
CVSessionKey deriveSessionKey(std::span<const uint8_t> secret,
                              std::optional<std::span<const uint8_t>> info = std::nullopt);
CVSessionKey deriveSessionKey(std::string_view secretBase64,
                              std::optional<std::span<const uint8_t>> info = std::nullopt);

// The primitives, for the compositions above and for known-answer tests.
std::vector<uint8_t> hkdfSHA256(std::span<const uint8_t> inputKey, std::span<const uint8_t> salt,
                                std::span<const uint8_t> info, std::size_t length);
Digest sha256(std::span<const uint8_t> bytes);
Digest hmacSHA256(std::span<const uint8_t> key, std::span<const uint8_t> message);

// Lower-case hexadecimal, two digits a byte.
std::string hexLower(std::span<const uint8_t> bytes);
// 64 lower-case hexadecimal digits of the SHA-256 of `bytes`.
std::string sha256Hex(std::span<const uint8_t> bytes);

// Equal lengths are compared in constant time; different lengths are unequal at once.
bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b);
bool constantTimeEquals(std::string_view a, std::string_view b);

// Every byte outside A–Z a–z 0–9 "-._~" as "%XX" (upper-case hex). Text that is not valid
// UTF-8 cannot be encoded and gives the empty text.
std::string percentEncode(std::string_view text);
// Each "+" as "%2B"; an existing "%XX" escape is copied untouched.
std::string escapePlusSigns(std::string_view text);

}  // namespace CVCrypto

}  // namespace tavlin
