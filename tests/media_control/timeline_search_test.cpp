#include <gtest/gtest.h>

#include "TavlinMac/media_control/timeline_search.h"
#include "tests/support/ax_tree_builder.h"

namespace tavlin {
namespace {

const Rect window{0, 0, 1000, 800};

AXSpec element(const char* role, Rect frame, std::map<std::string, AccessibilityValue> more = {},
               std::vector<AXSpec> children = {}) {
    more["AXRole"] = std::string(role);
    return {withFrame(std::move(more), frame), std::move(children), {}};
}

TimelineCandidateInfo info(const char* role, Rect frame, const char* description = "") {
    TimelineCandidateInfo i;
    i.role = role;
    i.frame = frame;
    i.windowFrame = window;
    i.description = description;
    return i;
}

TEST(TimelineScore, ScoresFollowRoleWordsPositionAndSize) {
    TimelineCandidateInfo native = info("AXSlider", {200, 740, 600, 20}, "Playback position");
    native.minValue = 0;
    native.maxValue = 120;
    native.value = 30;
    EXPECT_EQ(scoreTimelineCandidate(native), (TimelineScore{320, 0.25}));

    struct Case {
        TimelineCandidateInfo info;
        std::optional<TimelineScore> score;
    } cases[] = {
        // Volume is never a timeline, however wide.
        {info("AXSlider", {0, 740, 1000, 20}, "Volume"), std::nullopt},
        // Unnamed group: no keyword, no score.
        {info("AXGroup", {0, 740, 1000, 20}), std::nullopt},
        // Unnamed slider: 100 + 45 (wide) + 25 (low) = 170.
        {info("AXSlider", {0, 740, 1000, 20}), TimelineScore{170, std::nullopt}},
        // Unnamed slider in the middle of the window and narrow: 100 only, below 110.
        {info("AXSlider", {0, 400, 230, 20}), std::nullopt},
        // A keyword lets a 110-wide bar in; without one 200 (0.2 of the window) is the least.
        {info("AXGroup", {0, 740, 110, 10}, "seek bar"), TimelineScore{150, std::nullopt}},
        {info("AXSlider", {0, 740, 199, 10}), std::nullopt},
        // Too tall, too high in the window, outside the window.
        {info("AXSlider", {0, 700, 600, 69}, "time"), std::nullopt},
        {info("AXSlider", {0, 300, 600, 20}, "time"), std::nullopt},
        {info("AXSlider", {500, 740, 600, 20}, "time"), std::nullopt},
        // Scroll bars need a keyword.
        {info("AXScrollBar", {0, 740, 1000, 20}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(scoreTimelineCandidate(c.info), c.score) << c.info.description;

    TimelineCandidateInfo text = info("AXGroup", {0, 740, 300, 10}, "progress");
    text.valueDescription = "12:30 / 45:00";
    const auto scored = scoreTimelineCandidate(text);
    ASSERT_TRUE(scored && scored->progress);
    EXPECT_NEAR(*scored->progress, 750.0 / 2700.0, 1e-9);
    EXPECT_EQ(scored->score, 125 + 45 + 20 + 25);

    TimelineCandidateInfo small = info("AXSlider", {0, 740, 600, 20}, "time");
    small.windowFrame = {0, 0, 120, 800};
    EXPECT_FALSE(scoreTimelineCandidate(small));
}

TEST(TimelineSearch, TheWorkedExampleStopsTheWalkAtOnce) {
    FakeAccessibility ax;
    AXSpec bar = element("AXSlider", {200, 740, 600, 20},
                         {{"AXDescription", std::string("playback")},
                          {"AXMinValue", 0.0},
                          {"AXMaxValue", 120.0},
                          {"AXValue", 30.0}});
    AXSpec later = element("AXSlider", {0, 760, 1000, 20},
                           {{"AXDescription", std::string("timeline")},
                            {"AXMinValue", 0.0},
                            {"AXMaxValue", 10.0},
                            {"AXValue", 9.0}});
    const AccessibilityElement w = buildAXTree(ax, 1, element("AXWindow", window, {}, {bar, later}));
    const std::optional<TimelineTarget> found = findTimeline(ax, w, 160, window);
    EXPECT_EQ(found, (TimelineTarget{{200, 740, 600, 20}, 0.25, 8, 120}));
    // The later bar was never read: only its role (as a queued element) might have been.
    const AccessibilityElement second = ax.childrenOf(w)[1];
    EXPECT_EQ(ax.messageCount(second), 0);
}

TEST(TimelineSearch, ThumbChildGivesPositionAndInset) {
    FakeAccessibility ax;
    // 500 wide at x 100; the thumb is 12 wide centred at 40 %.
    AXSpec thumb = element("AXGroup", {294, 740, 12, 12},
                           {{"AXDOMClassList", std::vector<std::string>{"ytp-scrubber-thumb"}}});
    AXSpec buffered =
        element("AXGroup", {100, 740, 12, 12}, {{"AXDOMClassList", std::vector<std::string>{"load-thumb"}}});
    AXSpec bar = element("AXGroup", {100, 740, 500, 10},
                         {{"AXDOMClassList", std::vector<std::string>{"progress-bar"}}}, {thumb, buffered});
    const AccessibilityElement w = buildAXTree(ax, 1, element("AXWindow", window, {}, {bar}));
    const std::optional<TimelineTarget> found = findTimeline(ax, w, 160, window);
    ASSERT_TRUE(found && found->progress);
    EXPECT_NEAR(*found->progress, 0.4, 1e-9);
    EXPECT_EQ(found->thumbInset, 6);
    EXPECT_EQ(found->valueSpan, 0);
}

TEST(TimelineSearch, PreFilterSkipsSmallGroupsButWalksTheirChildrenAndTiesKeepTheFirst) {
    FakeAccessibility ax;
    AXSpec inner = element("AXSlider", {0, 740, 300, 10}, {{"AXDescription", std::string("seek")}});
    AXSpec narrow = element("AXGroup", {0, 700, 100, 20}, {{"AXDescription", std::string("seek")}}, {inner});
    AXSpec twin = element("AXSlider", {400, 740, 300, 10}, {{"AXDescription", std::string("seek")}});
    AXSpec menu = element("AXMenu", {0, 0, 10, 10}, {},
                          {element("AXSlider", {0, 790, 1000, 5}, {{"AXDescription", std::string("seek")}})});
    const AccessibilityElement w = buildAXTree(ax, 1, element("AXWindow", window, {}, {narrow, twin, menu}));
    // The twin is met first (breadth first) and scores the same as the inner slider.
    EXPECT_EQ(findTimeline(ax, w, 160, window), (TimelineTarget{{400, 740, 300, 10}, std::nullopt, 8, 0}));
    // A budget of 3 (window, group, twin) never reaches the inner slider; 2 finds nothing.
    EXPECT_EQ(findTimeline(ax, w, 3, window)->frame, (Rect{400, 740, 300, 10}));
    EXPECT_FALSE(findTimeline(ax, w, 2, window));
}

}  // namespace
}  // namespace tavlin
