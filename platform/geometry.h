#pragma once

#include <algorithm>
#include <cmath>

namespace tavlin {

// A point in global display coordinates: points, origin at the main display's top left, y downwards.
struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

// A width and a height in points.
struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

// A rectangle in the same coordinates. Width and height are never negative in the rectangles the
// platform hands out.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }

    // Minimum edges inclusive, maximum edges exclusive.
    bool contains(Point p) const { return minX() <= p.x && p.x < maxX() && minY() <= p.y && p.y < maxY(); }
    // Every edge inclusive.
    bool containsInclusive(Point p) const {
        return minX() <= p.x && p.x <= maxX() && minY() <= p.y && p.y <= maxY();
    }
    Point center() const { return {x + width / 2, y + height / 2}; }

    // The smallest rectangle holding both.
    Rect united(const Rect& other) const {
        const double left = std::min(minX(), other.minX());
        const double top = std::min(minY(), other.minY());
        const double right = std::max(maxX(), other.maxX());
        const double bottom = std::max(maxY(), other.maxY());
        return {left, top, right - left, bottom - top};
    }

    bool operator==(const Rect&) const = default;
};

inline double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace tavlin
