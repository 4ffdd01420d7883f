#include "TavlinMac/windows/rail_window_finder.h"

#include <cmath>

#include "TavlinMac/windows/window_title.h"

namespace tavlin {

RailCandidateScore scoreRailCandidate(const RailWindowItem& item, const AXWindowProbe& candidate, std::size_t count,
                                      bool preferFocused) {
    RailCandidateScore out;
    bool frameMatch = false;
    if (!candidate.frame) {
        out.score = 600;
    } else {
        const Rect& f = *candidate.frame;
        const Rect& i = item.frame;
        const double dx = std::abs(f.x - i.x), dy = std::abs(f.y - i.y);
        const double dw = std::abs(f.width - i.width), dh = std::abs(f.height - i.height);
        const double sum = dx + dy + dw + dh;
        frameMatch = dx <= 24 && dy <= 24 && dw <= 24 && dh <= 24;
        out.score = frameMatch ? sum : sum * 0.1 + 500;
    }
    const std::string title = cleanWindowTitle(candidate.title, item.appName);
    if (!item.title.empty()) {
        if (title == item.title) {
            out.score -= 120;
        } else if (!title.empty()) {
            out.score += 80;
        }
    }
    if (preferFocused && candidate.isFocusedOrMain && count >= 2) out.score += 200;

    if (!item.title.empty() && !title.empty()) {
        out.confident = title == item.title || count == 1;
    } else {
        out.confident = frameMatch || (count == 1 && !item.isOnScreen);
    }
    return out;
}

std::vector<AXWindowProbe> railCandidates(const std::vector<AXWindowProbe>& probes, bool closeMode) {
    std::vector<AXWindowProbe> out;
    for (const auto& p : probes) {
        if (p.frame && isRailStandardWindow(p.role, p.subrole, p.isMinimized, *p.frame)) out.push_back(p);
    }
    if (out.empty() && closeMode) {
        for (const auto& p : probes) {
            if (p.role == "AXWindow" && !p.isMinimized) out.push_back(p);
        }
    }
    return out;
}

std::optional<std::size_t> bestRailCandidate(const RailWindowItem& item, const std::vector<AXWindowProbe>& candidates,
                                             bool preferFocused, bool closeMode) {
    std::optional<std::size_t> best;
    RailCandidateScore bestScore;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const RailCandidateScore s = scoreRailCandidate(item, candidates[i], candidates.size(), preferFocused);
        if (!best || s.score < bestScore.score) {
            best = i;
            bestScore = s;
        }
    }
    if (best && closeMode && !bestScore.confident) return std::nullopt;
    return best;
}

}  // namespace tavlin
