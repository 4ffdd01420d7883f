#include "kit/packet_error.h"

#include <cstdio>

namespace tavlin {

namespace {
std::string hex2(uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}
}  // namespace

CVPacketError CVPacketError::frameTooShort(int64_t expectedAtLeast, int64_t actual) {
    return {Case::frameTooShort, static_cast<uint64_t>(expectedAtLeast), static_cast<uint64_t>(actual), {},
            "UDP frame too short: expected at least " + std::to_string(expectedAtLeast) + " bytes, got " +
                std::to_string(actual) + "."};
}

CVPacketError CVPacketError::invalidMagic(uint8_t byte0, uint8_t byte1) {
    return {Case::invalidMagic, byte0, byte1, {},
            "Invalid frame magic bytes: " + hex2(byte0) + " " + hex2(byte1) + "."};
}

CVPacketError CVPacketError::unsupportedVersion(uint8_t version) {
    return {Case::unsupportedVersion, version, 0, {},
            "Unsupported wire protocol version: " + std::to_string(version) + "."};
}

CVPacketError CVPacketError::unknownPacketType(uint8_t type) {
    return {Case::unknownPacketType, type, 0, {}, "Unknown binary packet type: " + hex2(type) + "."};
}

CVPacketError CVPacketError::truncatedPayload(int64_t expected, int64_t actual) {
    return {Case::truncatedPayload, static_cast<uint64_t>(expected), static_cast<uint64_t>(actual), {},
            "Truncated packet payload: needed " + std::to_string(expected) + " bytes, only " +
                std::to_string(actual) + " remaining."};
}

CVPacketError CVPacketError::invalidEnumValue(std::string field, uint8_t rawValue) {
    std::string message =
        "Invalid raw value " + std::to_string(rawValue) + " for enum field '" + field + "'.";
    return {Case::invalidEnumValue, rawValue, 0, std::move(field), std::move(message)};
}

CVPacketError CVPacketError::stringTooLong(int64_t maxBytes, int64_t actual) {
    return {Case::stringTooLong, static_cast<uint64_t>(maxBytes), static_cast<uint64_t>(actual), {},
            "UTF-8 string exceeds " + std::to_string(maxBytes) + "-byte wire limit (actual: " +
                std::to_string(actual) + ")."};
}

CVPacketError CVPacketError::trailingBytes(int64_t count) {
    return {Case::trailingBytes, static_cast<uint64_t>(count), 0, {},
            "Unexpected " + std::to_string(count) + " trailing byte(s) after packet payload."};
}

CVPacketError CVPacketError::replayRejected(uint64_t seq) {
    return {Case::replayRejected, seq, 0, {},
            "Packet sequence " + std::to_string(seq) + " rejected by anti-replay window."};
}

CVPacketError CVPacketError::invalidUTF8() {
    return {Case::invalidUTF8, 0, 0, {}, "Packet contained invalid UTF-8 string bytes."};
}

CVPacketError CVPacketError::decryptionFailed() {
    return {Case::decryptionFailed, 0, 0, {}, "Packet authentication or decryption failed."};
}

}  // namespace tavlin
