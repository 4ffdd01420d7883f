#include "TavlinMac/media_control/timeline_search.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "TavlinMac/media_control/media_text.h"
#include "TavlinMac/probes/selection_probe.h"
#include "base/strings.h"

namespace tavlin {

namespace {

constexpr const char* negativeWords[] = {
    "volume", "音量",     "mute",          "静音",    "audio level", "sound", "brightness",
    "亮度",   "speed",    "playback rate", "倍速",    "zoom",        "缩放",  "opacity",
    "透明度", "subtitle", "字幕",          "balance", "equalizer",   "mic",   "麦克风"};

constexpr const char* positiveWords[] = {"seek",
                                         "scrubber",
                                         "timeline",
                                         "progress",
                                         "playback",
                                         "time",
                                         "duration",
                                         "movie",
                                         "video",
                                         "ytp-progress",
                                         "bpx-player-progress",
                                         "txp_progress",
                                         "iqp-progress",
                                         "vjs-progress",
                                         "plyr__progress",
                                         "dplayer-bar",
                                         "xgplayer-progress",
                                         "art-progress",
                                         "mejs__time",
                                         "进度",
                                         "时间线",
                                         "时间轴",
                                         "播放进度"};

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Width, height and position of a plausible bar in the lower 55 % of the window.
bool barShaped(const Rect& f, const Rect& wf, double minWidth) {
    return f.width >= minWidth && f.height >= 2 && f.height <= 68 && f.width >= 4 * f.height &&
           f.center().y >= wf.minY() + 0.45 * wf.height;
}

std::string text(Accessibility& ax, AccessibilityElement e, const char* name) {
    return ax.stringAttribute(e, name).value_or("");
}

std::optional<double> number(Accessibility& ax, AccessibilityElement e, const char* name) {
    const std::optional<AccessibilityValue> v = ax.attribute(e, name);
    if (!v) return std::nullopt;
    if (const double* d = std::get_if<double>(&*v)) return *d;
    return std::nullopt;
}

std::vector<AccessibilityElement> children(Accessibility& ax, AccessibilityElement e) {
    const std::optional<AccessibilityValue> v = ax.attribute(e, "AXChildren");
    if (!v) return {};
    if (const auto* list = std::get_if<std::vector<AccessibilityElement>>(&*v)) return *list;
    return {};
}

void scanThumb(Accessibility& ax, AccessibilityElement element, const Rect& bar, int level,
               ThumbGeometry& out) {
    if (level > 2) return;
    const std::vector<AccessibilityElement> kids = children(ax, element);
    for (size_t i = 0; i < kids.size() && i < 20; ++i) {
        const AccessibilityElement c = kids[i];
        ax.setMessagingTimeout(c, 0.04);
        const std::string role = SelectionProbe::axRoleString(ax, c);
        if (const std::optional<Rect> cf = SelectionProbe::axFrame(ax, c)) {
            std::string classes;
            for (const std::string& cls :
                 ax.stringListAttribute(c, "AXDOMClassList").value_or(std::vector<std::string>{})) {
                if (!classes.empty()) classes += " ";
                classes += cls;
            }
            const std::string label = lowercased(classes) + " " + lowercased(text(ax, c, "AXDOMIdentifier")) +
                                      " " + lowercased(text(ax, c, "AXIdentifier"));
            if (!containsAny(label, {"buffer", "load", "cache", "hover", "preview", "tooltip"})) {
                if (role == "AXValueIndicator" ||
                    containsAny(label, {"thumb", "handle", "scrubber-button", "dot"})) {
                    const double mid = cf->center().x;
                    if (cf->width <= 44 && bar.minX() - 12 <= mid && mid <= bar.maxX() + 12) {
                        out.thumbMidX = mid;
                        out.thumbWidth = cf->width;
                    }
                }
                if (containsAny(label, {"current", "played", "play-progress", "fill", "active", "elapsed"})) {
                    if (std::abs(cf->minX() - bar.minX()) <= 14 && cf->width >= 0 &&
                        cf->width <= bar.width + 6) {
                        out.filledWidth = cf->width;
                    }
                }
            }
        }
        if (!out.thumbMidX || !out.filledWidth) scanThumb(ax, c, bar, level + 1, out);
    }
}

}  // namespace

std::optional<TimelineScore> scoreTimelineCandidate(const TimelineCandidateInfo& info) {
    const Rect& f = info.frame;
    const Rect& wf = info.windowFrame;
    if (!std::isfinite(f.width) || !std::isfinite(f.height)) return std::nullopt;
    if (wf.width <= 120 || wf.height <= 100) return std::nullopt;

    std::string joined = info.roleDescription + " " + info.title + " " + info.description + " " +
                         info.identifier + " " + info.help + " " + info.domIdentifier;
    for (const std::string& cls : info.domClassList) joined += " " + cls;
    const std::string text = lowercased(joined);
    if (containsAny(text, negativeWords)) return std::nullopt;
    const bool keyword = containsAny(text, positiveWords);

    const double minWidth = keyword ? 110 : std::clamp(0.2 * wf.width, 140.0, 220.0);
    if (!barShaped(f, wf, minWidth)) return std::nullopt;
    if (f.minX() < wf.minX() - 24 || f.maxX() > wf.maxX() + 24) return std::nullopt;
    if (!keyword && (info.role == "AXScrollBar" || text.find("scrollbar") != std::string::npos))
        return std::nullopt;

    int score;
    if (info.role == "AXSlider") {
        score = keyword ? 190 : 100;
    } else if (info.role == "AXValueIndicator") {
        score = keyword ? 135 : 45;
    } else if (keyword) {
        score = 125;
    } else {
        return std::nullopt;
    }

    std::optional<double> progress;
    if (info.minValue && info.maxValue && info.value && *info.minValue < *info.maxValue) {
        progress = clamp01((*info.value - *info.minValue) / (*info.maxValue - *info.minValue));
        score += 60;
    } else if (info.thumbMidX && f.minX() - 16 <= *info.thumbMidX && *info.thumbMidX <= f.maxX() + 16) {
        progress = clamp01((*info.thumbMidX - f.minX()) / f.width);
        score += 45;
    } else if (info.filledWidth && *info.filledWidth >= 0 && *info.filledWidth <= f.width + 8) {
        progress = clamp01(*info.filledWidth / f.width);
        score += 45;
    } else if (auto p = progressFromText(info.valueDescription)) {
        progress = *p;
        score += 45;
    }

    if (f.width >= 0.48 * wf.width) {
        score += 45;
    } else if (f.width >= 0.3 * wf.width || f.width >= 260) {
        score += 20;
    }
    if (f.center().y >= wf.minY() + 0.7 * wf.height) score += 25;
    if (score < 110) return std::nullopt;
    return TimelineScore{score, progress};
}

ThumbGeometry thumbGeometry(Accessibility& ax, AccessibilityElement bar, const Rect& barFrame) {
    ThumbGeometry out;
    scanThumb(ax, bar, barFrame, 1, out);
    return out;
}

std::optional<TimelineTarget> findTimeline(Accessibility& ax, AccessibilityElement window, int budget,
                                           const Rect& windowFrame) {
    std::vector<std::pair<AccessibilityElement, int>> queue{{window, 0}};
    size_t next = 0;
    std::optional<std::pair<int, TimelineTarget>> best;

    auto expand = [&](AccessibilityElement e, int depth) {
        if (depth >= 14) return;
        const std::vector<AccessibilityElement> kids = children(ax, e);
        for (size_t i = 0; i < kids.size() && i < 40; ++i) queue.emplace_back(kids[i], depth + 1);
    };

    while (next < queue.size() && next < static_cast<size_t>(std::max(budget, 0))) {
        const auto [e, d] = queue[next++];
        ax.setMessagingTimeout(e, 0.06);
        const std::string role = SelectionProbe::axRoleString(ax, e);
        if (d > 0 && (role == "AXMenuBar" || role == "AXMenu" || role == "AXToolbar" || role == "AXTabGroup"))
            continue;
        if (d == 0) {
            expand(e, d);
            continue;
        }
        const bool examinable = role == "AXSlider" || role == "AXValueIndicator" || role == "AXGroup" ||
                                role == "AXGenericElement" || role == "AXUnknown";
        if (!examinable) {
            expand(e, d);
            continue;
        }
        const std::optional<Rect> frame = SelectionProbe::axFrame(ax, e);
        if (!frame || !barShaped(*frame, windowFrame, 110)) {
            expand(e, d);
            continue;
        }
        TimelineCandidateInfo info;
        info.role = role;
        info.subrole = text(ax, e, "AXSubrole");
        info.roleDescription = text(ax, e, "AXRoleDescription");
        info.title = text(ax, e, "AXTitle");
        info.description = text(ax, e, "AXDescription");
        info.identifier = text(ax, e, "AXIdentifier");
        info.help = text(ax, e, "AXHelp");
        info.domIdentifier = text(ax, e, "AXDOMIdentifier");
        info.domClassList = ax.stringListAttribute(e, "AXDOMClassList").value_or(std::vector<std::string>{});
        info.frame = *frame;
        info.windowFrame = windowFrame;
        info.minValue = number(ax, e, "AXMinValue");
        info.maxValue = number(ax, e, "AXMaxValue");
        info.value = number(ax, e, "AXValue");
        info.valueDescription = text(ax, e, "AXValueDescription");
        const ThumbGeometry thumb = thumbGeometry(ax, e, *frame);
        info.thumbMidX = thumb.thumbMidX;
        info.filledWidth = thumb.filledWidth;

        const double thumbInset = thumb.thumbWidth && *thumb.thumbWidth >= 4 && *thumb.thumbWidth <= 28
                                      ? *thumb.thumbWidth / 2
                                      : (role == "AXSlider" ? 8 : 3);
        const double valueSpan = info.minValue && info.maxValue && *info.maxValue > *info.minValue
                                     ? *info.maxValue - *info.minValue
                                     : 0;
        const std::optional<TimelineScore> scored = scoreTimelineCandidate(info);
        if (!scored) {
            expand(e, d);
            continue;
        }
        const int total = scored->score + (scored->progress ? 35 : 0);
        TimelineTarget target{*frame, scored->progress, thumbInset, valueSpan};
        if (!best || total > best->first) best = std::pair{total, target};
        if (scored->progress && total >= 260) return target;
        expand(e, d);
    }
    if (!best) return std::nullopt;
    return best->second;
}

}  // namespace tavlin
