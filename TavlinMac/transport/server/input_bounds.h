#pragma once

// How far the numbers a phone sends may reach. They enter by two roads, the route value readers and
// the packet dispatch, and each road holds them here once, so the services behind see only numbers of
// a size their work was made for: a delta no larger than a screen crossing, a count no larger than
// a gesture asks for. Each range is the one its feature works in or, where the feature names none,
// one no real gesture comes near; a value beyond it is held at its edge, which the feature answers
// as it answers the edge itself.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kit/packet.h"

namespace tavlin {

struct InputRange {
    double lo;
    double hi;

    // A finite value held within the range. Not finite stays as it is: where it may arrive (a packet's
    // float) the feature has its own answer for it, such as dropping the move.
    double bound(double value) const { return std::isfinite(value) ? std::clamp(value, lo, hi) : value; }
    // A whole number held within the range (whose ends are whole numbers).
    int64_t boundCount(int64_t value) const {
        return std::clamp(value, static_cast<int64_t>(lo), static_cast<int64_t>(hi));
    }
};

struct InputBounds {
    // Points: pointer, window and scrub deltas, and positions on the desktop.
    static constexpr InputRange motion{-100'000, 100'000};
    // Pixels of one scroll sample: the scroll entry rounds to whole pixels within this.
    static constexpr InputRange scroll{-2'000, 2'000};
    // One pinch sample; a tenfold change is no pinch, and one sample makes at most one step anyway.
    static constexpr InputRange magnify{-10, 10};
    // An explicit gain; none of 0 or below falls back to the curve, which tops out near 8.5.
    static constexpr InputRange gain{0, 64};
    // Pointer samples merged into one move.
    static constexpr InputRange mergedSamples{1, 1'000};
    static constexpr InputRange scrubPrecision{0.06, 1.5};
    // A window drag's scale: the pinch factor range, its sign kept (below 0 the deltas resize).
    static constexpr InputRange windowScale{-2.8, 2.8};
    static constexpr InputRange clickCount{1, 3};
    // A click packet's click state; 0 means none.
    static constexpr InputRange clickState{0, 3};
    static constexpr InputRange backspaces{0, 500};
    // A key combination's taps; a packet's 0 means one.
    static constexpr InputRange keyRepeat{0, 60};
    // A system action's value: a count (at most 60), a percentage (at most 100), a volume step or a
    // direction; none reads more than this.
    static constexpr InputRange actionValue{-100, 100};
    // A volume change: the whole range either way.
    static constexpr InputRange volumeDelta{-1, 1};
    // Steps of a mixer rail: sixteen sixteenths cross the whole rail.
    static constexpr InputRange mixerSteps{-16, 16};
    // A rail's scalar is 0...1; values outside keep their side of it, since the brightness rail reads
    // them as "no target".
    static constexpr InputRange mixerScalar{-1, 2};
    // A position or extent normalised to a display or a shot.
    static constexpr InputRange unit{0, 1};
    // A display's index in the display list.
    static constexpr InputRange screenIndex{-1, 63};
    // The long side of a preview and the side of an application icon.
    static constexpr InputRange previewPixels{320, 3'840};
    static constexpr InputRange iconPixels{32, 256};
    // Microphone audio from the phone; other rates are dropped.
    static constexpr InputRange audioSampleRate{8'000, 96'000};
};

enum class PacketVerdict {
    // Every number now lies within its range.
    bounded,
    // A position or scrub amount that is NaN or infinite: it has no edge to be held at.
    nonFinite,
    // An amount the feature refuses rather than clamps (an audio sample rate).
    outOfRange,
};

// Holds every number of a packet from a phone to its range, in place. Sequence numbers, time stamps,
// display and stream ids and flag bits are names, not amounts: they are compared or echoed, never
// counted with, and keep their values; so does a move's duration, whose every 16-bit value only slows
// the acceleration curve. Kinds this computer sends are left alone (nothing reads them).
PacketVerdict boundPacket(CVPacket& packet);

}  // namespace tavlin
