#include "TavlinMac/services/selection_frame_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kit/json_model.h"

namespace tavlin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SelectionFrame, NormalizedRectClampsIntoTheDisplay) {
    const std::vector<std::pair<NormalizedRect, std::optional<NormalizedRect>>> cases = {
        {{0.1, 0.2, 0.3, 0.4}, NormalizedRect{0.1, 0.2, 0.3, 0.4}},
        {{1.2, 0.5, 0.3, 0.3}, std::nullopt},
        {{-0.5, 0.2, 0.4, 0.3}, NormalizedRect{0, 0.2, 0.4, 0.3}},
        {{0.5, 0.5, 2, 2}, NormalizedRect{0.5, 0.5, 0.5, 0.5}},
        {{0.1, 0.1, 0.002, 0.5}, std::nullopt},
        {{0.1, 0.1, 0.5, -1}, std::nullopt},
        {{nan, 0.1, 0.5, 0.5}, std::nullopt},
        {{0.1, 0.1, std::numeric_limits<double>::infinity(), 0.5}, std::nullopt},
    };
    for (const auto& [rect, expected] : cases) {
        EXPECT_EQ(SelectionFrameOverlay::normalizedRect(rect), expected)
            << rect.x << " " << rect.y << " " << rect.width << " " << rect.height;
    }
}

LiveOverlayAnnotation annotation(std::string kind, std::vector<std::vector<double>> points) {
    LiveOverlayAnnotation a;
    a.kind = std::move(kind);
    a.color = {0.1, 0.2, 0.3, 0.4};
    a.lineWidth = 2;
    a.points = std::move(points);
    return a;
}

TEST(SelectionFrame, AnnotationsAreBoundedOrDropped) {
    // Kinds and the points each needs.
    EXPECT_EQ(annotation(" Arrow\n", {{0, 0}, {1, 1}}).sanitized()->kind, "arrow");
    EXPECT_FALSE(annotation("circle", {{0, 0}, {1, 1}}).sanitized());
    EXPECT_FALSE(annotation("arrow", {{0, 0}}).sanitized());
    EXPECT_FALSE(annotation("rect", {{0, 0}, {nan, 1}}).sanitized());
    EXPECT_EQ(annotation("pen", {{0.5, 0.5}}).sanitized()->points,
              (std::vector<std::vector<double>>{{0.5, 0.5}, {0.5, 0.5}}));
    EXPECT_FALSE(annotation("pen", {{1}}).sanitized());
    EXPECT_EQ(annotation("mosaic", {{-1, 2, 9}, {0.5, 0.5}}).sanitized()->points,
              (std::vector<std::vector<double>>{{0, 1}, {0.5, 0.5}}));

    // Colours and widths.
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> colours = {
        {{0.2, 0.4}, {1.0, 0.29, 0.35, 1.0}},
        {{2, -1, 0.5}, {1, 0, 0.5, 1}},
        {{0.1, 0.2, 0.3, 0.4, 0.5}, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const auto& [colour, expected] : colours) {
        LiveOverlayAnnotation a = annotation("pen", {{0, 0}});
        a.color = colour;
        EXPECT_EQ(a.sanitized()->color, expected);
    }
    const std::vector<std::pair<double, double>> widths = {
        {0, 1.0 / 45}, {-3, 1.0 / 45}, {nan, 1.0 / 45}, {500, 80}, {0.01, 0.01}};
    for (const auto& [width, expected] : widths) {
        LiveOverlayAnnotation a = annotation("pen", {{0, 0}});
        a.lineWidth = width;
        EXPECT_DOUBLE_EQ(a.sanitized()->lineWidth, expected) << width;
    }

    // Text needs text; its size is bounded; other kinds carry none.
    LiveOverlayAnnotation text = annotation("text", {{0.5, 0.5}});
    EXPECT_FALSE(text.sanitized());
    text.text = "  \n";
    EXPECT_FALSE(text.sanitized());
    text.text = " Hi ";
    text.fontScale = 5;
    EXPECT_EQ(text.sanitized()->text, "Hi");
    EXPECT_DOUBLE_EQ(*text.sanitized()->fontScale, 0.28);
    text.fontScale.reset();
    EXPECT_DOUBLE_EQ(*text.sanitized()->fontScale, 0.068);
    const std::vector<std::pair<double, double>> fontScales = {{0.001, 0.012}, {-1, 0.068}, {nan, 0.068}};
    for (const auto& [scale, expected] : fontScales) {
        text.fontScale = scale;
        EXPECT_DOUBLE_EQ(*text.sanitized()->fontScale, expected) << scale;
    }
    LiveOverlayAnnotation pen = annotation("pen", {{0, 0}});
    pen.text = "ignored";
    pen.fontScale = 0.1;
    EXPECT_FALSE(pen.sanitized()->text);
    EXPECT_FALSE(pen.sanitized()->fontScale);

    // At most 1024 points, and a clean annotation stays as it is.
    std::vector<std::vector<double>> many(1500, {0.25, 0.75});
    const auto bounded = annotation("pen", many).sanitized();
    EXPECT_EQ(bounded->points.size(), 1024u);
    EXPECT_EQ(bounded->sanitized(), bounded);
    EXPECT_EQ(text.sanitized()->sanitized(), text.sanitized());
}

TEST(SelectionFrame, AnnotationSizesFollowTheShorterSide) {
    // Canvas 1512 × 982 points: the shorter side is 982.
    struct Case {
        double lineWidth;
        double stroke;
    };
    for (const Case& c : std::vector<Case>{{1.0 / 45, 21.8}, {4, 10.9}, {0.0005, 1.5}, {80, 0.12 * 982}}) {
        LiveOverlayAnnotation a = annotation("pen", {{0, 0}});
        a.lineWidth = c.lineWidth;
        EXPECT_NEAR(a.strokeWidth(1512, 982), c.stroke, 0.05) << c.lineWidth;
    }
    struct FontCase {
        std::optional<double> fontScale;
        double size;
    };
    for (const FontCase& c : std::vector<FontCase>{{0.068, 66.8}, {0.012, 12}, {std::nullopt, 66.8}, {0.28, 274.96}}) {
        LiveOverlayAnnotation a = annotation("text", {{0, 0}});
        a.fontScale = c.fontScale;
        EXPECT_NEAR(a.fontSize(1512, 982), c.size, 0.05);
    }
    // A degenerate canvas still gives drawable sizes.
    EXPECT_DOUBLE_EQ(annotation("pen", {{0, 0}}).fontSize(0, 0), 12);
    EXPECT_DOUBLE_EQ(annotation("pen", {{0, 0}}).strokeWidth(0, -5), 1.5);
}

TEST(SelectionFrame, AnnotationDecodingNeedsItsFourFields) {
    const std::vector<std::string> refused = {
        R"({"color":[1,0,0],"lineWidth":0.01,"points":[[0,0]]})",
        R"({"kind":"pen","lineWidth":0.01,"points":[[0,0]]})",
        R"({"kind":"pen","color":[1,0,0],"points":[[0,0]]})",
        R"({"kind":"pen","color":[1,0,0],"lineWidth":0.01})",
        R"({"kind":7,"color":[1,0,0],"lineWidth":0.01,"points":[[0,0]]})",
        R"({"kind":"pen","color":"red","lineWidth":0.01,"points":[[0,0]]})",
        R"({"kind":"pen","color":[1,0,0],"lineWidth":"thin","points":[[0,0]]})",
        R"({"kind":"pen","color":[1,0,0],"lineWidth":0.01,"points":[0,0]})",
    };
    for (const std::string& body : refused) {
        EXPECT_THROW(decodeJSON<LiveOverlayAnnotation>(body), JSONModelError) << body;
    }
    const auto decoded = decodeJSON<LiveOverlayAnnotation>(
        R"({"kind":"text","color":[1,1,1],"lineWidth":0.01,"points":[[0.5,0.5]],"text":"Hi","fontScale":0.1})");
    EXPECT_EQ(decoded.text, "Hi");
    EXPECT_EQ(decoded.fontScale, 0.1);
}

}  // namespace
}  // namespace tavlin
