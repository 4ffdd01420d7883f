#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kit/enum_support.h"
#include "kit/packet_error.h"
#include "kit/wire_enums.h"

namespace tavlin {

class CVSessionKey;
struct CVFrameHeader;
struct ReplayWindow;

// ---- Enumerations that travel in packets (raw value = case index) ----

enum class CVScrollPhase : uint8_t { none, began, changed, ended, cancelled, mayBegin };
enum class CVMouseButton : uint8_t { left, right, center };
enum class CVButtonAction : uint8_t { down, up, click };
enum class CVMediaScrubPhase : uint8_t { quickFlick, began, changed, ended, cancelled };
enum class CVCursorTerrainKind : uint8_t { arrow, iBeam, pointer, resizeEdge };
enum class CVPresenterPointerMode : uint8_t { hidden, spotlight, laser };
enum class CVMixerRail : uint8_t { volume, brightness };

template <>
struct EnumInfo<CVScrollPhase> {
    static constexpr std::array all = {CVScrollPhase::none,  CVScrollPhase::began,     CVScrollPhase::changed,
                                       CVScrollPhase::ended, CVScrollPhase::cancelled, CVScrollPhase::mayBegin};
};
template <>
struct EnumInfo<CVMouseButton> {
    static constexpr std::array all = {CVMouseButton::left, CVMouseButton::right, CVMouseButton::center};
};
template <>
struct EnumInfo<CVButtonAction> {
    static constexpr std::array all = {CVButtonAction::down, CVButtonAction::up, CVButtonAction::click};
};
template <>
struct EnumInfo<CVMediaScrubPhase> {
    static constexpr std::array all = {CVMediaScrubPhase::quickFlick, CVMediaScrubPhase::began,
                                       CVMediaScrubPhase::changed, CVMediaScrubPhase::ended,
                                       CVMediaScrubPhase::cancelled};
};
template <>
struct EnumInfo<CVCursorTerrainKind> {
    static constexpr std::array all = {CVCursorTerrainKind::arrow, CVCursorTerrainKind::iBeam,
                                       CVCursorTerrainKind::pointer, CVCursorTerrainKind::resizeEdge};
};
template <>
struct EnumInfo<CVPresenterPointerMode> {
    static constexpr std::array all = {CVPresenterPointerMode::hidden, CVPresenterPointerMode::spotlight,
                                       CVPresenterPointerMode::laser};
};
template <>
struct EnumInfo<CVMixerRail> {
    static constexpr std::array all = {CVMixerRail::volume, CVMixerRail::brightness};
};

// Core Graphics scroll phase and momentum phase values of a phase.
uint32_t cgScrollPhase(CVScrollPhase phase);
uint32_t cgMomentumPhase(CVScrollPhase phase);

// Flags byte of speaker-audio packets.
struct CVSpeakerAudioFlags {
    uint8_t rawValue = 0;

    static constexpr uint8_t hostMutedBit = 1;
    static constexpr uint8_t silenceBit = 2;
    static constexpr uint8_t permissionRequiredBit = 4;

    static constexpr CVSpeakerAudioFlags hostMuted() { return {hostMutedBit}; }
    static constexpr CVSpeakerAudioFlags silence() { return {silenceBit}; }
    static constexpr CVSpeakerAudioFlags permissionRequired() { return {permissionRequiredBit}; }

    constexpr bool contains(CVSpeakerAudioFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr CVSpeakerAudioFlags operator|(CVSpeakerAudioFlags other) const {
        return {static_cast<uint8_t>(rawValue | other.rawValue)};
    }
    constexpr CVSpeakerAudioFlags& operator|=(CVSpeakerAudioFlags other) {
        rawValue = static_cast<uint8_t>(rawValue | other.rawValue);
        return *this;
    }
    constexpr bool operator==(const CVSpeakerAudioFlags&) const = default;
};

// Packet type byte: case index plus one.
enum class CVPacketType : uint8_t {
    move = 1, scroll, magnify, button, winDrag, typeDelta, keyCombo, heartbeat, ack, shotFrame,
    audioPCM, micDemand, micState, mediaScrub, mediaState, sessionState, siriState, camDemand,
    camState, cursorTerrain, eyedropperColor, audioAura, presenterState, presenterPointer,
    mixerControl, shieldState, speakerAudio, speakerControl,
};

template <>
struct EnumInfo<CVPacketType> {
    static constexpr std::array all = {
        CVPacketType::move,         CVPacketType::scroll,           CVPacketType::magnify,
        CVPacketType::button,       CVPacketType::winDrag,          CVPacketType::typeDelta,
        CVPacketType::keyCombo,     CVPacketType::heartbeat,        CVPacketType::ack,
        CVPacketType::shotFrame,    CVPacketType::audioPCM,         CVPacketType::micDemand,
        CVPacketType::micState,     CVPacketType::mediaScrub,       CVPacketType::mediaState,
        CVPacketType::sessionState, CVPacketType::siriState,        CVPacketType::camDemand,
        CVPacketType::camState,     CVPacketType::cursorTerrain,    CVPacketType::eyedropperColor,
        CVPacketType::audioAura,    CVPacketType::presenterState,   CVPacketType::presenterPointer,
        CVPacketType::mixerControl, CVPacketType::shieldState,      CVPacketType::speakerAudio,
        CVPacketType::speakerControl,
    };
};

// The cases of CVPacket, one struct each, fields in memory order.
namespace packet_case {

struct move {
    float dx = 0, dy = 0;
    uint16_t dtMs = 0;
    bool operator==(const move&) const = default;
};
struct scroll {
    float dx = 0, dy = 0;
    CVScrollPhase phase = CVScrollPhase::none;
    CVScrollPhase momentum = CVScrollPhase::none;
    bool operator==(const scroll&) const = default;
};
struct magnify {
    float delta = 0;
    CVScrollPhase phase = CVScrollPhase::none;
    bool operator==(const magnify&) const = default;
};
struct button {
    CVMouseButton button = CVMouseButton::left;
    CVButtonAction action = CVButtonAction::click;
    uint8_t clickState = 0;  // with click: 0 means none
    bool operator==(const struct button&) const = default;
};
struct winDrag {
    float dx = 0, dy = 0, scale = 0;
    bool operator==(const winDrag&) const = default;
};
struct typeDelta {
    uint16_t backspaces = 0;
    std::string text;
    bool pressReturn = false;
    bool operator==(const typeDelta&) const = default;
};
struct keyCombo {
    std::string spec;
    uint8_t repeatCount = 0;
    bool operator==(const keyCombo&) const = default;
};
struct heartbeat {
    uint32_t seq = 0;
    uint64_t clientTimeMs = 0;
    bool operator==(const heartbeat&) const = default;
};
struct ack {
    uint32_t seq = 0;
    uint64_t echoClientTimeMs = 0;
    std::string frontAppName;
    std::string frontBundleID;
    bool trusted = false;
    CVTransportKind transport = CVTransportKind::lan;
    std::string frontWindowTitle;  // empty: not on the wire
    bool operator==(const ack&) const = default;
};
struct shotFrame {
    bool show = false;
    uint32_t displayID = 0;
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const shotFrame&) const = default;
};
struct audioPCM {
    uint16_t streamID = 0;
    uint32_t seq = 0;
    uint32_t sampleRate = 0;
    std::vector<uint8_t> pcm16;
    bool operator==(const audioPCM&) const = default;
};
struct micDemand {
    bool active = false;
    bool operator==(const micDemand&) const = default;
};
struct micState {
    bool driverReady = false, needsUpdate = false, standby = false, demanding = false;
    bool operator==(const micState&) const = default;
};
struct mediaScrub {
    CVMediaScrubPhase phase = CVMediaScrubPhase::quickFlick;
    float deltaX = 0, precision = 0;
    bool operator==(const mediaScrub&) const = default;
};
struct mediaState {
    bool videoActive = false, hasDirectBar = false;
    float progress = 0;
    bool operator==(const mediaState&) const = default;
};
struct sessionState {
    CVSessionMode mode = CVSessionMode::desktop;
    bool secureInput = false;
    bool operator==(const sessionState&) const = default;
};
struct siriState {
    bool active = false;
    bool operator==(const siriState&) const = default;
};
struct camDemand {
    bool active = false;
    bool operator==(const camDemand&) const = default;
};
struct camState {
    bool extReady = false, needsApproval = false, standby = false, demanding = false, streaming = false;
    bool operator==(const camState&) const = default;
};
struct cursorTerrain {
    CVCursorTerrainKind kind = CVCursorTerrainKind::arrow;
    uint8_t edgeMask = 0;
    bool operator==(const cursorTerrain&) const = default;
};
struct eyedropperColor {
    bool active = false;
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const eyedropperColor&) const = default;
};
struct audioAura {
    bool active = false;
    uint8_t bass = 0, mid = 0;
    bool operator==(const audioAura&) const = default;
};
struct presenterState {
    bool active = false;
    uint16_t slideIndex = 0, slideTotal = 0;
    bool operator==(const presenterState&) const = default;
};
struct presenterPointer {
    CVPresenterPointerMode mode = CVPresenterPointerMode::hidden;
    float x = 0, y = 0;
    bool operator==(const presenterPointer&) const = default;
};
struct mixerControl {
    CVMixerRail rail = CVMixerRail::volume;
    int8_t deltaSteps = 0;
    float scalar = 0;
    bool operator==(const mixerControl&) const = default;
};
struct shieldState {
    bool active = false, muteAudio = false;
    bool operator==(const shieldState&) const = default;
};
struct speakerAudio {
    uint32_t seq = 0;
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t codec = 0;
    CVSpeakerAudioFlags flags;
    std::vector<uint8_t> payload;
    bool operator==(const speakerAudio&) const = default;
};
struct speakerControl {
    bool active = false, muteHost = false;
    uint8_t flags = 0;
    bool operator==(const speakerControl&) const = default;
};

}  // namespace packet_case

// One packet: the plaintext of a UDP frame.
struct CVPacket {
    using move = packet_case::move;
    using scroll = packet_case::scroll;
    using magnify = packet_case::magnify;
    using button = packet_case::button;
    using winDrag = packet_case::winDrag;
    using typeDelta = packet_case::typeDelta;
    using keyCombo = packet_case::keyCombo;
    using heartbeat = packet_case::heartbeat;
    using ack = packet_case::ack;
    using shotFrame = packet_case::shotFrame;
    using audioPCM = packet_case::audioPCM;
    using micDemand = packet_case::micDemand;
    using micState = packet_case::micState;
    using mediaScrub = packet_case::mediaScrub;
    using mediaState = packet_case::mediaState;
    using sessionState = packet_case::sessionState;
    using siriState = packet_case::siriState;
    using camDemand = packet_case::camDemand;
    using camState = packet_case::camState;
    using cursorTerrain = packet_case::cursorTerrain;
    using eyedropperColor = packet_case::eyedropperColor;
    using audioAura = packet_case::audioAura;
    using presenterState = packet_case::presenterState;
    using presenterPointer = packet_case::presenterPointer;
    using mixerControl = packet_case::mixerControl;
    using shieldState = packet_case::shieldState;
    using speakerAudio = packet_case::speakerAudio;
    using speakerControl = packet_case::speakerControl;

    // Alternatives in type order: index + 1 is the type byte.
    using Value = std::variant<move, scroll, magnify, button, winDrag, typeDelta, keyCombo, heartbeat, ack,
                               shotFrame, audioPCM, micDemand, micState, mediaScrub, mediaState, sessionState,
                               siriState, camDemand, camState, cursorTerrain, eyedropperColor, audioAura,
                               presenterState, presenterPointer, mixerControl, shieldState, speakerAudio,
                               speakerControl>;

    static constexpr std::size_t maxStringBytes = 65535;
    static constexpr std::size_t maxAudioBytes = 4096;

    Value value;

    CVPacket() = default;
    template <class Case>
        requires std::is_constructible_v<Value, Case&&> && (!std::is_same_v<std::decay_t<Case>, CVPacket>)
    CVPacket(Case&& c) : value(std::forward<Case>(c)) {}

    CVPacketType type() const { return static_cast<CVPacketType>(value.index() + 1); }

    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value);
    }

    // The payload bytes (type byte first); throws CVPacketError (stringTooLong only). Texts that are not
    // UTF-8 are written with U+FFFD in place of their invalid bytes.
    std::vector<uint8_t> encodePayload() const;
    // Appends the payload to `out`; on failure `out` is left as it was.
    void encodePayload(std::vector<uint8_t>& out) const;

    // Throws CVPacketError: unknownPacketType, truncatedPayload, invalidEnumValue, invalidUTF8, trailingBytes.
    static CVPacket decodePayload(std::span<const uint8_t> payload);

    // UDP frames: defined in kit/frame.cpp, declared with CVFrameHeader in kit/frame.h.
    // Sealing throws the encoding errors and CVCryptoError; opening throws the header errors,
    // decryptionFailed, the decoding errors and (with a window) replayRejected.
    std::vector<uint8_t> encrypted(uint64_t deviceIDHash, uint64_t seq, const CVSessionKey& key,
                                   uint32_t noncePrefix) const;
    std::vector<uint8_t> encrypted(std::string_view deviceID, uint64_t seq, const CVSessionKey& key,
                                   CVPacketDirection direction) const;
    static std::pair<CVFrameHeader, CVPacket> decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                      uint32_t noncePrefix);
    static std::pair<CVFrameHeader, CVPacket> decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                      CVPacketDirection direction);
    static std::pair<CVFrameHeader, CVPacket> decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                      uint32_t noncePrefix, ReplayWindow& replayWindow);
    static std::pair<CVFrameHeader, CVPacket> decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                      CVPacketDirection direction,
                                                      ReplayWindow& replayWindow);

    bool operator==(const CVPacket&) const = default;
};

}  // namespace tavlin
