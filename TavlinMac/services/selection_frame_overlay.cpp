#include "TavlinMac/services/selection_frame_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/strings.h"

namespace tavlin {

namespace {

constexpr std::array<std::string_view, 5> acceptedKinds = {"pen", "arrow", "rect", "mosaic", "text"};
constexpr std::array<double, 4> defaultColor = {1.0, 0.29, 0.35, 1.0};
// A frame thinner than this cannot be seen, let alone aimed at.
constexpr double minimumFrameSide = 0.002;

}  // namespace

double LiveOverlayAnnotation::clampedUnit(double value) {
    if (!std::isfinite(value)) return 0;
    return std::max(std::min(value, 1.0), 0.0);
}

std::array<double, 4> LiveOverlayAnnotation::drawnColor() const {
    std::array<double, 4> rgba = defaultColor;
    const size_t present = color.size() >= 4 ? 4 : std::min<size_t>(color.size(), 3);
    for (size_t i = 0; i < present; ++i) rgba[i] = clampedUnit(color[i]);
    return rgba;
}

std::optional<LiveOverlayAnnotation> LiveOverlayAnnotation::sanitized() const {
    LiveOverlayAnnotation clean;
    clean.kind = asciiLowercased(trimmedView(kind));
    if (std::ranges::find(acceptedKinds, clean.kind) == acceptedKinds.end()) return std::nullopt;

    if (color.size() >= 3) {
        clean.color = {clampedUnit(color[0]), clampedUnit(color[1]), clampedUnit(color[2]),
                       color.size() >= 4 ? clampedUnit(color[3]) : 1.0};
    } else {
        clean.color.assign(defaultColor.begin(), defaultColor.end());
    }
    clean.lineWidth =
        std::isfinite(lineWidth) && lineWidth > 0 ? std::min(lineWidth, maxLineWidth) : defaultLineWidth;

    const size_t considered = std::min(points.size(), maxPoints);
    for (size_t i = 0; i < considered; ++i) {
        const std::vector<double>& point = points[i];
        if (point.size() < 2 || !std::isfinite(point[0]) || !std::isfinite(point[1])) continue;
        clean.points.push_back({clampedUnit(point[0]), clampedUnit(point[1])});
    }

    if (clean.kind == "pen") {
        if (clean.points.empty()) return std::nullopt;
        if (clean.points.size() == 1) clean.points.push_back(clean.points.front());
    } else if (clean.kind == "text") {
        if (clean.points.empty() || !text) return std::nullopt;
        clean.text = std::string(trimmedView(*text));
        if (clean.text->empty()) return std::nullopt;
        clean.fontScale = fontScale && std::isfinite(*fontScale) && *fontScale > 0
                              ? std::clamp(*fontScale, minFontScale, maxFontScale)
                              : defaultFontScale;
    } else if (clean.points.size() < 2) {
        return std::nullopt;
    }
    return clean;
}

double LiveOverlayAnnotation::strokeWidth(double width, double height) const {
    const double side = std::max(1.0, std::min(width, height));
    const double relative = lineWidth > 0.25 ? lineWidth / 360.0 : lineWidth;
    return std::max(1.5, std::min(relative * side, 0.12 * side));
}

double LiveOverlayAnnotation::fontSize(double width, double height) const {
    const double side = std::max(1.0, std::min(width, height));
    return std::max(12.0, std::min(fontScale.value_or(defaultFontScale) * side, maxFontScale * side));
}

std::optional<NormalizedRect> SelectionFrameOverlay::normalizedRect(const NormalizedRect& rect) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height)) {
        return std::nullopt;
    }
    NormalizedRect clean;
    clean.x = std::clamp(rect.x, 0.0, 1.0);
    clean.y = std::clamp(rect.y, 0.0, 1.0);
    clean.width = std::max(std::min(rect.width, 1.0 - clean.x), 0.0);
    clean.height = std::max(std::min(rect.height, 1.0 - clean.y), 0.0);
    if (clean.width > minimumFrameSide && clean.height > minimumFrameSide) return clean;
    return std::nullopt;
}

}  // namespace tavlin
