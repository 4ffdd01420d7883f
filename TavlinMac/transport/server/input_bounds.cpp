#include "TavlinMac/transport/server/input_bounds.h"

#include <initializer_list>
#include <type_traits>

namespace tavlin {

namespace {

void bound(float& value, const InputRange& range) {
    value = static_cast<float>(range.bound(value));
}

template <class Int>
void boundCount(Int& value, const InputRange& range) {
    value = static_cast<Int>(range.boundCount(static_cast<int64_t>(value)));
}

bool finite(std::initializer_list<float> values) {
    for (const float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

PacketVerdict boundPacket(CVPacket& packet) {
    return std::visit(
        [](auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, CVPacket::move>) {
                // A move that is not finite stays so: the engine drops it and still tells the terrain.
                bound(p.dx, InputBounds::motion);
                bound(p.dy, InputBounds::motion);
            } else if constexpr (std::is_same_v<P, CVPacket::scroll>) {
                bound(p.dx, InputBounds::scroll);
                bound(p.dy, InputBounds::scroll);
            } else if constexpr (std::is_same_v<P, CVPacket::magnify>) {
                bound(p.delta, InputBounds::magnify);
            } else if constexpr (std::is_same_v<P, CVPacket::button>) {
                boundCount(p.clickState, InputBounds::clickState);
            } else if constexpr (std::is_same_v<P, CVPacket::winDrag>) {
                // A scale that is not finite means a plain move.
                bound(p.dx, InputBounds::motion);
                bound(p.dy, InputBounds::motion);
                bound(p.scale, InputBounds::windowScale);
            } else if constexpr (std::is_same_v<P, CVPacket::typeDelta>) {
                boundCount(p.backspaces, InputBounds::backspaces);
            } else if constexpr (std::is_same_v<P, CVPacket::keyCombo>) {
                boundCount(p.repeatCount, InputBounds::keyRepeat);
            } else if constexpr (std::is_same_v<P, CVPacket::shotFrame>) {
                if (!finite({p.x, p.y, p.width, p.height})) return PacketVerdict::nonFinite;
                for (float* v : {&p.x, &p.y, &p.width, &p.height}) bound(*v, InputBounds::unit);
            } else if constexpr (std::is_same_v<P, CVPacket::presenterPointer>) {
                if (!finite({p.x, p.y})) return PacketVerdict::nonFinite;
                bound(p.x, InputBounds::unit);
                bound(p.y, InputBounds::unit);
            } else if constexpr (std::is_same_v<P, CVPacket::mediaScrub>) {
                if (!finite({p.deltaX, p.precision})) return PacketVerdict::nonFinite;
                bound(p.deltaX, InputBounds::motion);
                bound(p.precision, InputBounds::scrubPrecision);
            } else if constexpr (std::is_same_v<P, CVPacket::mixerControl>) {
                // A scalar that is not a number means "no scalar"; an infinite one lands outside 0...1,
                // which means the same.
                boundCount(p.deltaSteps, InputBounds::mixerSteps);
                if (!std::isnan(p.scalar)) {
                    p.scalar = static_cast<float>(std::clamp(static_cast<double>(p.scalar),
                                                             InputBounds::mixerScalar.lo,
                                                             InputBounds::mixerScalar.hi));
                }
            } else if constexpr (std::is_same_v<P, CVPacket::audioPCM>) {
                if (p.sampleRate < InputBounds::audioSampleRate.lo ||
                    p.sampleRate > InputBounds::audioSampleRate.hi)
                    return PacketVerdict::outOfRange;
            }
            return PacketVerdict::bounded;
        },
        packet.value);
}

}  // namespace tavlin
