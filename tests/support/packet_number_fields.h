#pragma once

// Every number field of every packet kind a phone sends: how to make a packet with a given value in
// it, how to read the field back, and the range the packet dispatch holds it to. Fields without a
// range (sequence numbers, ids, flag bits, a move's duration) are kept as sent.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/server/input_bounds.h"
#include "kit/packet.h"

namespace tavlin {

struct PacketFloatField {
    std::string name;
    std::function<CVPacket(float)> make;
    std::function<float(const CVPacket&)> read;
    InputRange range;
    // Not finite: kept for the feature to answer (the engine drops such a move), or the packet refused.
    bool refusesNonFinite;
};

struct PacketIntegerField {
    std::string name;
    std::function<CVPacket(int64_t)> make;
    std::function<int64_t(const CVPacket&)> read;
    int64_t lo, hi;  // what the wire type holds
    std::optional<InputRange> range;
};

// 0, -1, 1e300, -1e300, 1e-300 and 2^63 as a 32-bit float holds them (the huge ones are infinite
// there), and the float's own edges and NaN.
inline std::vector<float> edgeFloats() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float most = std::numeric_limits<float>::max();
    return {0.0f,
            -1.0f,
            inf,
            -inf,
            static_cast<float>(1e-300),
            9223372036854775808.0f,
            most,
            -most,
            std::numeric_limits<float>::denorm_min(),
            std::numeric_limits<float>::quiet_NaN()};
}

// 0, 1, -1 as the type carries it (its top), its bottom and its middle.
inline std::vector<int64_t> edgeIntegers(const PacketIntegerField& field) {
    return {0, 1, field.hi, field.lo, field.lo + (field.hi - field.lo) / 2};
}

namespace packet_fields {
template <class Case>
const Case& as(const CVPacket& p) {
    return *p.get<Case>();
}
}  // namespace packet_fields

inline std::vector<PacketFloatField> packetFloatFields() {
    using P = CVPacket;
    using packet_fields::as;
    constexpr auto phase = CVScrollPhase::changed;
    constexpr auto laser = CVPresenterPointerMode::laser;
    constexpr auto changed = CVMediaScrubPhase::changed;
    return {
        {"move.dx",
         [](float v) {
             return P(P::move{v, 1, 8});
         },
         [](auto& p) { return as<P::move>(p).dx; }, InputBounds::motion, false},
        {"move.dy",
         [](float v) {
             return P(P::move{1, v, 8});
         },
         [](auto& p) { return as<P::move>(p).dy; }, InputBounds::motion, false},
        {"scroll.dx",
         [](float v) {
             return P(P::scroll{v, 1, phase, {}});
         },
         [](auto& p) { return as<P::scroll>(p).dx; }, InputBounds::scroll, false},
        {"scroll.dy",
         [](float v) {
             return P(P::scroll{1, v, phase, {}});
         },
         [](auto& p) { return as<P::scroll>(p).dy; }, InputBounds::scroll, false},
        {"magnify.delta",
         [](float v) {
             return P(P::magnify{v, phase});
         },
         [](auto& p) { return as<P::magnify>(p).delta; }, InputBounds::magnify, false},
        {"winDrag.dx",
         [](float v) {
             return P(P::winDrag{v, 1, 1});
         },
         [](auto& p) { return as<P::winDrag>(p).dx; }, InputBounds::motion, false},
        {"winDrag.dy",
         [](float v) {
             return P(P::winDrag{1, v, 1});
         },
         [](auto& p) { return as<P::winDrag>(p).dy; }, InputBounds::motion, false},
        {"winDrag.scale",
         [](float v) {
             return P(P::winDrag{1, 1, v});
         },
         [](auto& p) { return as<P::winDrag>(p).scale; }, InputBounds::windowScale, false},
        {"shotFrame.x",
         [](float v) {
             return P(P::shotFrame{true, 1, v, 0, 0.5f, 0.5f});
         },
         [](auto& p) { return as<P::shotFrame>(p).x; }, InputBounds::unit, true},
        {"shotFrame.y",
         [](float v) {
             return P(P::shotFrame{true, 1, 0, v, 0.5f, 0.5f});
         },
         [](auto& p) { return as<P::shotFrame>(p).y; }, InputBounds::unit, true},
        {"shotFrame.width",
         [](float v) {
             return P(P::shotFrame{true, 1, 0, 0, v, 0.5f});
         },
         [](auto& p) { return as<P::shotFrame>(p).width; }, InputBounds::unit, true},
        {"shotFrame.height",
         [](float v) {
             return P(P::shotFrame{true, 1, 0, 0, 0.5f, v});
         },
         [](auto& p) { return as<P::shotFrame>(p).height; }, InputBounds::unit, true},
        {"mediaScrub.deltaX",
         [](float v) {
             return P(P::mediaScrub{changed, v, 1});
         },
         [](auto& p) { return as<P::mediaScrub>(p).deltaX; }, InputBounds::motion, true},
        {"mediaScrub.precision",
         [](float v) {
             return P(P::mediaScrub{changed, 1, v});
         },
         [](auto& p) { return as<P::mediaScrub>(p).precision; }, InputBounds::scrubPrecision, true},
        {"presenterPointer.x",
         [](float v) {
             return P(P::presenterPointer{laser, v, 0});
         },
         [](auto& p) { return as<P::presenterPointer>(p).x; }, InputBounds::unit, true},
        {"presenterPointer.y",
         [](float v) {
             return P(P::presenterPointer{laser, 0, v});
         },
         [](auto& p) { return as<P::presenterPointer>(p).y; }, InputBounds::unit, true},
    };
}

inline std::vector<PacketIntegerField> packetIntegerFields() {
    using P = CVPacket;
    using packet_fields::as;
    constexpr float noScalar = std::numeric_limits<float>::quiet_NaN();
    return {
        {"move.dtMs",
         [](int64_t v) {
             return P(P::move{1, 1, uint16_t(v)});
         },
         [](auto& p) { return int64_t(as<P::move>(p).dtMs); }, 0, 65535, std::nullopt},
        {"button.clickState",
         [](int64_t v) {
             return P(P::button{CVMouseButton::left, CVButtonAction::click, uint8_t(v)});
         },
         [](auto& p) { return int64_t(as<P::button>(p).clickState); }, 0, 255, InputBounds::clickState},
        {"typeDelta.backspaces",
         [](int64_t v) {
             return P(P::typeDelta{uint16_t(v), "x", false});
         },
         [](auto& p) { return int64_t(as<P::typeDelta>(p).backspaces); }, 0, 65535, InputBounds::backspaces},
        {"keyCombo.repeatCount",
         [](int64_t v) {
             return P(P::keyCombo{"right", uint8_t(v)});
         },
         [](auto& p) { return int64_t(as<P::keyCombo>(p).repeatCount); }, 0, 255, InputBounds::keyRepeat},
        {"mixerControl.deltaSteps",
         [=](int64_t v) {
             return P(P::mixerControl{CVMixerRail::volume, int8_t(v), noScalar});
         },
         [](auto& p) { return int64_t(as<P::mixerControl>(p).deltaSteps); }, -128, 127,
         InputBounds::mixerSteps},
        {"heartbeat.seq",
         [](int64_t v) {
             return P(P::heartbeat{uint32_t(v), 5});
         },
         [](auto& p) { return int64_t(as<P::heartbeat>(p).seq); }, 0, 4294967295, std::nullopt},
        {"heartbeat.clientTimeMs",
         [](int64_t v) {
             return P(P::heartbeat{1, uint64_t(v)});
         },
         [](auto& p) { return int64_t(as<P::heartbeat>(p).clientTimeMs); }, 0, INT64_MAX, std::nullopt},
        {"shotFrame.displayID",
         [](int64_t v) {
             return P(P::shotFrame{true, uint32_t(v), 0, 0, 1, 1});
         },
         [](auto& p) { return int64_t(as<P::shotFrame>(p).displayID); }, 0, 4294967295, std::nullopt},
        {"audioPCM.streamID",
         [](int64_t v) {
             return P(P::audioPCM{uint16_t(v), 1, 48000, {0, 0}});
         },
         [](auto& p) { return int64_t(as<P::audioPCM>(p).streamID); }, 0, 65535, std::nullopt},
        {"audioPCM.seq",
         [](int64_t v) {
             return P(P::audioPCM{1, uint32_t(v), 48000, {0, 0}});
         },
         [](auto& p) { return int64_t(as<P::audioPCM>(p).seq); }, 0, 4294967295, std::nullopt},
        {"speakerControl.flags",
         [](int64_t v) {
             return P(P::speakerControl{true, false, uint8_t(v)});
         },
         [](auto& p) { return int64_t(as<P::speakerControl>(p).flags); }, 0, 255, std::nullopt},
    };
}

// Every packet above with every edge value in its field, in one list; the mixer's scalar, whose
// out-of-range values have a meaning of their own, and the audio sample rate, which has its own
// refusal, at their edges too.
inline std::vector<CVPacket> edgePackets() {
    std::vector<CVPacket> packets;
    for (const PacketFloatField& field : packetFloatFields()) {
        for (const float value : edgeFloats()) packets.push_back(field.make(value));
    }
    for (const PacketIntegerField& field : packetIntegerFields()) {
        for (const int64_t value : edgeIntegers(field)) packets.push_back(field.make(value));
    }
    for (const float value : edgeFloats())
        packets.push_back(CVPacket::mixerControl{CVMixerRail::volume, 0, value});
    for (const uint32_t rate : {0u, 8000u, 96000u, 4294967295u})
        packets.push_back(CVPacket::audioPCM{1, 1, rate, {0, 0}});
    return packets;
}

}  // namespace tavlin
