#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kit/crypto_aead.h"

namespace tavlin {

// The sealed records of an upgraded camera stream: a 4-byte big-endian length N, then N bytes of
// ChaCha20-Poly1305 box (12-byte nonce, ciphertext, 16-byte tag) whose additional data is the
// length bytes as sent.
namespace CameraStreamRecords {

inline constexpr size_t lengthFieldSize = 4;
inline constexpr uint32_t minimumBoxLength = 28;
inline constexpr uint32_t maximumBoxLength = 4'194'304;
// The most one read of the connection asks for.
inline constexpr size_t maximumReadLength = 262'144;
inline constexpr size_t nonceLength = 12;
inline constexpr size_t headerLength = 17;
// The header and one byte more: anything shorter carries nothing.
inline constexpr size_t minimumPlaintextLength = 18;
// The smallest access unit worth decoding: one length prefix and one byte.
inline constexpr size_t minimumAccessUnitLength = 5;
inline constexpr int32_t minimumWidth = 320;
inline constexpr int32_t minimumHeight = 240;
inline constexpr uint32_t minimumFps = 15;
inline constexpr uint32_t maximumFps = 120;
inline constexpr uint32_t fallbackFps = 30;

enum class FramingOutcome {
    // Every complete record was handed on; the rest waits for more bytes.
    needMore,
    // A length outside the bounds: the stream must end, nothing more is read.
    badLength,
};

// Takes every complete record off the front of `buffer`, in order, and hands each to `record`
// with its length bytes and box. What is left is an incomplete record (fewer than N + 4 bytes).
FramingOutcome frame(std::vector<uint8_t>& buffer,
                     const std::function<void(std::span<const uint8_t, lengthFieldSize> lengthBytes,
                                              std::span<const uint8_t> box)>& record);

// One opened record, its numbers already bounded.
struct Record {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t fps = fallbackFps;
    // Present together when the record carries parameter sets.
    std::optional<std::vector<uint8_t>> sps;
    std::optional<std::vector<uint8_t>> pps;
    // Empty when fewer than minimumAccessUnitLength bytes followed.
    std::vector<uint8_t> accessUnit;
};

// Opens and parses one record; nothing when it does not authenticate or is malformed (the record
// is then dropped and the stream goes on).
std::optional<Record> open(std::span<const uint8_t> box,
                           std::span<const uint8_t, lengthFieldSize> lengthBytes, const CVSessionKey& key);

}  // namespace CameraStreamRecords

}  // namespace tavlin
