#include "TavlinMac/windows/ax_window_writers.h"

#include <algorithm>
#include <cmath>

#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/window_geometry.h"

namespace tavlin {

namespace {

bool differs(double a, double b) {
    return std::abs(a - b) >= 0.5;
}

bool originDiffers(const Rect& a, const Rect& b) {
    return differs(a.x, b.x) || differs(a.y, b.y);
}

bool sizeDiffers(const Rect& a, const Rect& b) {
    return differs(a.width, b.width) || differs(a.height, b.height);
}

void setPosition(Accessibility& ax, AccessibilityElement window, Point origin) {
    ax.setAttribute(window, "AXPosition", origin);
}

void setSize(Accessibility& ax, AccessibilityElement window, Size size) {
    ax.setAttribute(window, "AXSize", size);
}

Point originOf(const Rect& r) {
    return {r.x, r.y};
}

Size sizeOf(const Rect& r) {
    return {r.width, r.height};
}

}  // namespace

bool isAXAttributeSettable(Accessibility& ax, AccessibilityElement element, const std::string& attribute) {
    return ax.isAttributeSettable(element, attribute);
}

bool setAXBoolIfSettable(Accessibility& ax, AccessibilityElement element, const std::string& attribute, bool value) {
    if (!isAXAttributeSettable(ax, element, attribute)) return false;
    return ax.setAttribute(element, attribute, value);
}

bool pressAXButtonAttribute(Accessibility& ax, AccessibilityElement element, const std::string& attribute,
                            double timeout) {
    const auto button = ax.elementAttribute(element, attribute);
    if (!button) return false;
    ax.setMessagingTimeout(*button, timeout);
    return ax.performAction(*button, "AXPress");
}

void applyWindowFrame(Accessibility& ax, AccessibilityElement window, const Rect& rect, bool sizeSettable,
                      bool positionSettable) {
    // Position first so the new size fits where it lands, then again for windows the resize moved.
    if (positionSettable) setPosition(ax, window, originOf(rect));
    if (sizeSettable) setSize(ax, window, sizeOf(rect));
    if (positionSettable) setPosition(ax, window, originOf(rect));
}

std::optional<AccessibilityElement> focusedOrMainWindow(Accessibility& ax, AccessibilityElement application) {
    if (auto focused = ax.elementAttribute(application, "AXFocusedWindow")) return focused;
    return ax.elementAttribute(application, "AXMainWindow");
}

bool isActionableWindowRole(const std::string& role) {
    return role == "AXWindow" || role == "AXDialog" || role == "AXSheet";
}

std::optional<Rect> applyAXMoveResize(Accessibility& ax, AccessibilityElement window, bool canMove, bool canResize,
                                      const Rect& c, const Rect& t, const Rect& area) {
    const bool move = canMove && originDiffers(c, t);
    const bool resize = canResize && sizeDiffers(c, t);
    if (!move && !resize) return c;
    if (move != resize) {
        if (move) {
            setPosition(ax, window, originOf(t));
        } else {
            setSize(ax, window, sizeOf(t));
        }
        return axWindowFrame(ax, window);
    }
    const bool grows = t.width > c.width + 0.5 || t.height > c.height + 0.5;
    const bool wouldLeave = !area.isEmpty() && (c.minX() + t.width > area.maxX() || c.minY() + t.height > area.maxY());
    const bool movesRightOrDown = t.minX() > c.minX() + 0.5 || t.minY() > c.minY() + 0.5;
    if (grows || wouldLeave || movesRightOrDown) {
        setPosition(ax, window, originOf(t));
        setSize(ax, window, sizeOf(t));
        std::optional<Rect> readBack = axWindowFrame(ax, window);
        if (readBack) {
            const bool short_ = readBack->width < t.width - 0.5 || readBack->height < t.height - 0.5;
            const bool driftedX = t.minX() > c.minX() && std::abs(readBack->x - t.x) >= 1.5;
            const bool driftedY = t.minY() > c.minY() && std::abs(readBack->y - t.y) >= 1.5;
            // A window that could not grow yet was pushed back by the window manager: place it again.
            if (short_ && (driftedX || driftedY)) {
                setPosition(ax, window, originOf(t));
                readBack = axWindowFrame(ax, window);
            }
        }
        return readBack;
    }
    setSize(ax, window, sizeOf(t));
    setPosition(ax, window, originOf(t));
    return axWindowFrame(ax, window);
}

std::optional<Rect> applyAXScaled(Accessibility& ax, AccessibilityElement window, Point anchor, bool recentre,
                                  bool canMove, const Rect& c, const Rect& t, const Rect& v) {
    if (!sizeDiffers(c, t)) {
        if (canMove && originDiffers(c, t)) {
            setPosition(ax, window, originOf(t));
            return axWindowFrame(ax, window).value_or(t);
        }
        return c;
    }
    const bool originChanges = t.x != c.x || t.y != c.y;
    const bool leavesVisible = v.minX() > c.minX() || v.minY() > c.minY() || c.minX() + t.width > v.maxX() ||
                               c.minY() + t.height > v.maxY();
    if (canMove && originChanges && leavesVisible) setPosition(ax, window, originOf(t));
    setSize(ax, window, sizeOf(t));
    const std::optional<Rect> got = axWindowFrame(ax, window);
    if (!got) {
        if (canMove && originChanges) setPosition(ax, window, originOf(t));
        return axWindowFrame(ax, window);
    }
    if (!canMove) return got;
    Point origin = originOf(t);
    if (recentre) {
        origin = {roundPoints(anchor.x - got->width / 2), roundPoints(anchor.y - got->height / 2)};
        if (!v.isEmpty()) origin = clampOriginInto(v, origin, sizeOf(*got));
    }
    if (differs(origin.x, got->x) || differs(origin.y, got->y)) {
        setPosition(ax, window, origin);
        return axWindowFrame(ax, window).value_or(Rect{origin.x, origin.y, got->width, got->height});
    }
    return got;
}

}  // namespace tavlin
