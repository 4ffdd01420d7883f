#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/pixel_buffer.h"

namespace tavlin::camhost {

using platform::PixelBuffer;
using platform::PixelBufferPool;
using platform::PixelBufferRef;
using platform::pixelFormat420v;

// A rational time; a zero or negative timescale makes it invalid.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;

    static MediaTime make(int64_t value, int32_t timescale) { return {value, timescale}; }
    static MediaTime invalid() { return {}; }
    bool valid() const { return timescale > 0; }
    double seconds() const { return valid() ? double(value) / double(timescale) : 0.0; }
    bool operator==(const MediaTime&) const = default;
};

struct FormatDescription {
    uint32_t codec = pixelFormat420v;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const FormatDescription&) const = default;
};

struct StreamFormat {
    FormatDescription description;
    MediaTime maxFrameDuration;
    MediaTime minFrameDuration;
    // Empty: every duration between the two bounds.
    std::vector<MediaTime> validFrameDurations;
};

// A picture with its timing, as streams send and consume it. Shared read-only: passing one on means
// passing the same pixels.
struct SampleBuffer {
    PixelBufferRef image;
    FormatDescription format;
    MediaTime duration;
    MediaTime presentationTime;
    MediaTime decodeTime;
    bool dataReady = true;
};
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

// A process connected to the host.
struct Client {
    std::string clientID;
    int32_t pid = 0;
    // None when it could not be read.
    std::optional<uint32_t> uid;
    // The program's file; empty when it could not be read.
    std::string executable;
};
using ClientRef = std::shared_ptr<const Client>;

struct HostError {
    std::string domain;
    int64_t code = 0;
    std::string description;
};

enum class StreamDirection { source, sink };

enum class PropertyKey {
    providerManufacturer,
    deviceTransportType,
    deviceModel,
    streamActiveFormatIndex,
    streamFrameDuration,
    streamMaxFrameDuration,
    streamSinkBufferQueueSize,
    streamSinkBuffersRequiredForStartup,
    streamSinkEndOfData,
};
using PropertySet = std::set<PropertyKey>;
using PropertyValue = std::variant<int64_t, std::string, MediaTime>;
using PropertyValues = std::map<PropertyKey, PropertyValue>;

// Four-character codes as the camera world spells them.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}
constexpr uint32_t transportTypeVirtual = fourCharCode("virt");

// A reported output: which consumed buffer went out, and when.
struct ScheduledOutput {
    uint64_t sequenceNumber = 0;
    uint64_t hostTimeNs = 0;
};

// What a consume brings: a buffer or none, and an error or none.
struct ConsumeResult {
    SampleBufferRef sample;
    uint64_t sequenceNumber = 0;
    uint32_t discontinuity = 0;
    bool moreWaiting = false;
    std::optional<HostError> error;
};
using ConsumeCompletion = std::function<void(ConsumeResult)>;

}  // namespace tavlin::camhost
