#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "kit/crypto_aead.h"
#include "kit/packet.h"
#include "kit/replay_window.h"

namespace tavlin {

// The clear header of a UDP frame: "CV", version, deviceIDHash (big-endian), seq (big-endian).
// Its 19 bytes as sent are the additional data of the sealed payload that follows.
struct CVFrameHeader {
    static constexpr std::size_t headerLength = 19;
    static constexpr std::size_t minimumFrameLength = headerLength + CVSessionKey::tagLength;  // 35

    uint8_t version = 0;
    uint64_t deviceIDHash = 0;
    uint64_t seq = 0;

    CVFrameHeader() = default;
    CVFrameHeader(uint8_t version, uint64_t deviceIDHash, uint64_t seq)
        : version(version), deviceIDHash(deviceIDHash), seq(seq) {}
    // Same as parse.
    explicit CVFrameHeader(std::span<const uint8_t> frame) : CVFrameHeader(parse(frame)) {}

    // Throws CVPacketError: frameTooShort (under 35 bytes), invalidMagic, unsupportedVersion.
    static CVFrameHeader parse(std::span<const uint8_t> frame);
    // The same check without the error: none for any frame parse() refuses.
    static std::optional<CVFrameHeader> tryParse(std::span<const uint8_t> frame) noexcept;

    // The 19 header bytes, magic included.
    std::array<uint8_t, headerLength> encoded() const;

    bool operator==(const CVFrameHeader&) const = default;
};

// Opens the sealed part of a frame whose header is parsed: none when it does not authenticate under
// the key and prefix. Decoding errors of an opened payload are thrown as CVPacket::decodePayload
// throws them. No exception for a forged frame, so a receiver pays only for the failed open.
std::optional<CVPacket> openFramePayload(const CVFrameHeader& header, std::span<const uint8_t> frame,
                                         const CVSessionKey& key, uint32_t noncePrefix);

}  // namespace tavlin

template <>
struct std::hash<tavlin::CVFrameHeader> {
    std::size_t operator()(const tavlin::CVFrameHeader& h) const noexcept {
        std::size_t seed = std::hash<uint64_t>{}(h.deviceIDHash);
        seed ^= std::hash<uint64_t>{}(h.seq) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= std::hash<uint8_t>{}(h.version) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
