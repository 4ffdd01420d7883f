#include "TavlinMac/windows/rail_window_finder.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

RailWindowItem item(const std::string& title, Rect frame, bool onScreen = true) {
    RailWindowItem i;
    i.id = "wid:1";
    i.pid = 100;
    i.appName = "Editor";
    i.title = title;
    i.frame = frame;
    i.isOnScreen = onScreen;
    return i;
}

AXWindowProbe probe(const std::string& title, std::optional<Rect> frame, bool focused = false) {
    AXWindowProbe p;
    p.role = "AXWindow";
    p.subrole = "AXStandardWindow";
    p.title = title;
    p.frame = frame;
    p.isFocusedOrMain = focused;
    return p;
}

TEST(RailWindowFinder, ScoresAndConfidence) {
    const Rect frame{100, 100, 800, 600};
    const Rect near{110, 100, 800, 620};  // every side within 24: a frame match
    const Rect far{500, 300, 400, 300};
    struct Case {
        const char* name;
        RailWindowItem item;
        AXWindowProbe candidate;
        std::size_t count;
        bool preferFocused;
        double score;
        bool confident;
    };
    const Case cases[] = {
        {"frame match, same title", item("notes.txt", frame), probe("notes.txt", near), 2, false, 30 - 120, true},
        {"title matches after cleaning", item("notes.txt", frame), probe("notes.txt - Editor", far), 2, false,
         1300 * 0.1 + 500 - 120, true},
        {"other title among several", item("notes.txt", frame), probe("todo.txt", near), 2, false, 30 + 80, false},
        {"other title, the only window", item("notes.txt", frame), probe("todo.txt", far), 1, false,
         1300 * 0.1 + 500 + 80, true},
        {"no frame, no titles", item("", frame), probe("", std::nullopt), 2, false, 600, false},
        {"untitled frame match", item("", frame), probe("", near), 2, false, 30, true},
        {"only window, off screen", item("", frame, false), probe("", far), 1, false, 630, true},
        {"only window, on screen, no match", item("", frame), probe("", far), 1, false, 630, false},
        {"focused window penalised when preferring others", item("", frame), probe("", near, true), 2, true, 230,
         true},
        {"no penalty for a single window", item("", frame), probe("", near, true), 1, true, 30, true},
    };
    for (const Case& c : cases) {
        const RailCandidateScore s = scoreRailCandidate(c.item, c.candidate, c.count, c.preferFocused);
        EXPECT_DOUBLE_EQ(s.score, c.score) << c.name;
        EXPECT_EQ(s.confident, c.confident) << c.name;
    }
}

TEST(RailWindowFinder, CloseModeWantsConfidenceAndFallsBackToAnyWindow) {
    const Rect frame{100, 100, 800, 600};
    // An untitled on-screen window without a frame match is never closed.
    const std::vector<AXWindowProbe> unmatched = {probe("", Rect{600, 400, 300, 200})};
    const auto rail = item("", frame);
    EXPECT_EQ(bestRailCandidate(rail, unmatched, false, false), std::optional<std::size_t>(0));
    EXPECT_EQ(bestRailCandidate(rail, unmatched, false, true), std::nullopt);

    // Small windows are no standard windows; close mode takes any unminimised window then.
    AXWindowProbe small = probe("notes.txt", Rect{0, 0, 150, 100});
    AXWindowProbe minimised = probe("notes.txt", frame);
    minimised.isMinimized = true;
    EXPECT_TRUE(railCandidates({small, minimised}, false).empty());
    EXPECT_EQ(railCandidates({small, minimised}, true).size(), 1u);

    // Ties go to the first.
    const std::vector<AXWindowProbe> twins = {probe("", frame), probe("", frame)};
    EXPECT_EQ(bestRailCandidate(rail, twins, false, true), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace tavlin
