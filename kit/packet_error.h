#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tavlin {

// Errors of the frame and packet codec; what() is the fixed English text.
class CVPacketError : public std::exception {
public:
    enum class Case : uint8_t {
        frameTooShort,
        invalidMagic,
        unsupportedVersion,
        unknownPacketType,
        truncatedPayload,
        invalidEnumValue,
        stringTooLong,
        trailingBytes,
        replayRejected,
        invalidUTF8,
        decryptionFailed,
    };

    static CVPacketError frameTooShort(int64_t expectedAtLeast, int64_t actual);
    static CVPacketError invalidMagic(uint8_t byte0, uint8_t byte1);
    static CVPacketError unsupportedVersion(uint8_t version);
    static CVPacketError unknownPacketType(uint8_t type);
    static CVPacketError truncatedPayload(int64_t expected, int64_t actual);
    static CVPacketError invalidEnumValue(std::string field, uint8_t rawValue);
    static CVPacketError stringTooLong(int64_t maxBytes, int64_t actual);
    static CVPacketError trailingBytes(int64_t count);
    static CVPacketError replayRejected(uint64_t seq);
    static CVPacketError invalidUTF8();
    static CVPacketError decryptionFailed();

    Case kind() const { return kind_; }
    // The integers the case carries, in the order listed for it (unused ones are 0).
    uint64_t first() const { return first_; }
    uint64_t second() const { return second_; }
    const std::string& field() const { return field_; }

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

    bool operator==(const CVPacketError& other) const {
        return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_ &&
               field_ == other.field_;
    }

private:
    CVPacketError(Case kind, uint64_t first, uint64_t second, std::string field, std::string message)
        : kind_(kind), first_(first), second_(second), field_(std::move(field)), message_(std::move(message)) {}

    Case kind_;
    uint64_t first_;
    uint64_t second_;
    std::string field_;
    std::string message_;
};

}  // namespace tavlin
