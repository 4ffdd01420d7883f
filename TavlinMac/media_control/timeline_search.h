#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace tavlin {

// One examined element of a window, as the timeline scoring sees it; missing strings are "".
struct TimelineCandidateInfo {
    std::string role;
    std::string subrole;
    std::string roleDescription;
    std::string title;
    std::string description;
    std::string identifier;
    std::string help;
    std::string domIdentifier;
    std::vector<std::string> domClassList;
    Rect frame;
    Rect windowFrame;
    std::optional<double> minValue;
    std::optional<double> maxValue;
    std::optional<double> value;
    std::string valueDescription;
    std::optional<double> thumbMidX;
    std::optional<double> filledWidth;

    bool operator==(const TimelineCandidateInfo&) const = default;
};

// The player's progress bar: its frame, the position when known, how far inside each end the
// thumb's centre stays, and the span of its value range (0 when unknown).
struct TimelineTarget {
    Rect frame;
    std::optional<double> progress;
    double thumbInset = 0;
    double valueSpan = 0;

    bool operator==(const TimelineTarget&) const = default;
};

struct TimelineScore {
    int score = 0;
    std::optional<double> progress;

    bool operator==(const TimelineScore&) const = default;
};

struct ThumbGeometry {
    std::optional<double> thumbMidX;
    std::optional<double> thumbWidth;
    std::optional<double> filledWidth;
};

// How likely the element is the playback timeline, and the position it shows; absent when it is not
// a candidate. A function of the info alone.
std::optional<TimelineScore> scoreTimelineCandidate(const TimelineCandidateInfo& info);

// The thumb and the played part among the bar's children (two levels).
ThumbGeometry thumbGeometry(Accessibility& ax, AccessibilityElement bar, const Rect& barFrame);

// Breadth-first walk of the window within `budget` visited elements; the best-scoring bar.
std::optional<TimelineTarget> findTimeline(Accessibility& ax, AccessibilityElement window, int budget,
                                           const Rect& windowFrame);

}  // namespace tavlin
