#include "TavlinMac/probes/selection_probe.h"

#include <algorithm>
#include <array>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/injection/shortcut_spec.h"
#include "TavlinMac/injection/uptime.h"
#include "TavlinMac/probes/ax_values.h"
#include "base/strings.h"

namespace tavlin {

namespace {

// Roles of window chrome: a pointer over one of them is not over text.
constexpr std::array<std::string_view, 16> selectionChromeRoles{
    "AXButton",   "AXToolbar",     "AXMenuBar",  "AXMenuBarItem", "AXMenu",        "AXMenuItem",
    "AXTabGroup", "AXRadioButton", "AXCheckBox", "AXSlider",      "AXPopUpButton", "AXScrollBar",
    "AXImage",    "AXWindow",      "AXTitleBar", "AXDockItem"};

// Roles whose selection counts as the text at the pointer when nothing places it elsewhere.
constexpr std::array<std::string_view, 7> textCarryingRoles{
    "AXTextField",       "AXTextArea",   "AXComboBox", "AXSearchField",
    "AXSecureTextField", "AXStaticText", "AXWebArea"};

constexpr int hitChainLength = 8;
constexpr size_t nearTextChildren = 8;
constexpr int64_t positionSlack = 3;
constexpr uint64_t dragMaxAgeNs = 12'000 * nsPerMs;
constexpr int displayLimit = 16;
const Rect noDisplaysBounds{-4096, -4096, 16384, 16384};

// The length in bytes of the UTF-8 sequence starting with `lead` (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The text split into its characters (code points; malformed bytes stand alone).
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string joined(const std::vector<std::string_view>& chars, size_t from, size_t count) {
    std::string out;
    for (size_t i = from; i < from + count; ++i) out += chars[i];
    return out;
}

}  // namespace

SelectionProbe::SelectionProbe(AXProbeContext context) : context_(std::move(context)) {
    if (!context_.clock) context_.clock = Clock::system();
}

std::optional<Rect> SelectionProbe::axFrame(Accessibility& ax, AccessibilityElement element) {
    const std::optional<AccessibilityValue> position = ax.attribute(element, "AXPosition");
    if (!position) return std::nullopt;
    const std::optional<AccessibilityValue> size = ax.attribute(element, "AXSize");
    const Point* origin = std::get_if<Point>(&*position);
    const Size* extent = size ? std::get_if<Size>(&*size) : nullptr;
    if (!origin || !extent) return std::nullopt;
    return Rect{origin->x, origin->y, extent->width, extent->height};
}

std::string SelectionProbe::axRoleString(Accessibility& ax, AccessibilityElement element) {
    return ax.stringAttribute(element, "AXRole").value_or("");
}

std::optional<AccessibilityElement> SelectionProbe::elementOf(std::optional<AccessibilityElement> element,
                                                              const char* name, double timeout) {
    if (!element) return std::nullopt;
    std::optional<AccessibilityElement> found = ax().elementAttribute(*element, name);
    if (!found || found->id == 0) return std::nullopt;
    ax().setMessagingTimeout(*found, timeout);
    return found;
}

Rect SelectionProbe::displaysUnionBounds() {
    const std::vector<Rect> displays =
        context_.displayBounds ? context_.displayBounds() : std::vector<Rect>{};
    if (displays.empty()) return noDisplaysBounds;
    Rect all = displays.front();
    const size_t count = std::min<size_t>(displays.size(), displayLimit);
    for (size_t i = 1; i < count; ++i) all = all.united(displays[i]);
    return all;
}

bool SelectionProbe::isPlausibleSelectionRect(const Rect& rect, const Rect& searchBounds) {
    if (rect.width < 3 || rect.height < 4) return false;
    if (rect.width > std::max(searchBounds.width + 200, 2600.0)) return false;
    if (rect.height > std::max(searchBounds.height + 200, 1600.0)) return false;
    if (searchBounds.isEmpty()) return true;
    const Rect area = grownBy(searchBounds, 40, 40);
    return rect.minX() <= area.maxX() && area.minX() <= rect.maxX() && rect.minY() <= area.maxY() &&
           area.minY() <= rect.maxY();
}

bool SelectionProbe::textsOverlap(std::string_view a, std::string_view b) {
    if (b.find(a) != std::string_view::npos || a.find(b) != std::string_view::npos) return true;
    const std::vector<std::string_view> ca = characters(a);
    const std::vector<std::string_view> cb = characters(b);
    size_t n = std::min(ca.size(), cb.size());
    if (n < 3) return false;
    n = std::min<size_t>(n, 10);
    const auto holdsEnds = [n](std::string_view text, const std::vector<std::string_view>& of) {
        return text.find(joined(of, 0, n)) != std::string_view::npos ||
               text.find(joined(of, of.size() - n, n)) != std::string_view::npos;
    };
    return holdsEnds(b, ca) || holdsEnds(a, cb);
}

ExtractedAXSelection SelectionProbe::extractAXSelection(AccessibilityElement element) {
    ExtractedAXSelection sel;
    if (const std::optional<std::string> selected =
            axValueAs<std::string>(ax().attribute(element, "AXSelectedText"))) {
        sel.exposesSelectionAPI = true;
        sel.text = collapseWhitespace(*selected);
        if (!sel.text.empty()) sel.hasSelection = true;
    }
    if (const std::optional<TextRange> range =
            axValueAs<TextRange>(ax().attribute(element, "AXSelectedTextRange"))) {
        sel.exposesSelectionAPI = true;
        if (range->length > 0) {
            sel.hasSelection = true;
            sel.cfRange = range;
            if (sel.text.empty()) {
                if (const std::optional<std::string> s = axValueAs<std::string>(
                        ax().parameterizedAttribute(element, "AXStringForRange", *range)))
                    sel.text = collapseWhitespace(*s);
            }
            if (const std::optional<Rect> bounds =
                    axValueAs<Rect>(ax().parameterizedAttribute(element, "AXBoundsForRange", *range)))
                sel.boundsRects.push_back(*bounds);
        }
    }
    const std::optional<AccessibilityValue> marker = ax().attribute(element, "AXSelectedTextMarkerRange");
    if (!marker) return sel;
    sel.exposesSelectionAPI = true;
    if (const std::optional<std::string> s = axValueAs<std::string>(
            ax().parameterizedAttribute(element, "AXStringForTextMarkerRange", *marker))) {
        const std::string text = collapseWhitespace(*s);
        if (text.empty()) return sel;
        sel.hasSelection = true;
        if (sel.text.empty()) sel.text = text;
    } else if (!sel.hasSelection) {
        return sel;
    }
    if (const std::optional<Rect> bounds =
            axValueAs<Rect>(ax().parameterizedAttribute(element, "AXBoundsForTextMarkerRange", *marker)))
        sel.boundsRects.push_back(*bounds);
    return sel;
}

std::string SelectionProbe::textNearPoint(std::optional<AccessibilityElement> element, Point point) {
    if (!element) return "";
    ax().setMessagingTimeout(*element, elementTimeout);
    for (const char* name : {"AXValue", "AXTitle", "AXDescription"}) {
        if (const std::optional<std::string> s = axValueAs<std::string>(ax().attribute(*element, name))) {
            std::string text = collapseWhitespace(*s);
            if (!text.empty()) return text;
        }
    }
    const std::optional<std::vector<AccessibilityElement>> children =
        axValueAs<std::vector<AccessibilityElement>>(ax().attribute(*element, "AXChildren"));
    if (!children) return "";
    std::string out;
    const size_t count = std::min(children->size(), nearTextChildren);
    for (size_t i = 0; i < count; ++i) {
        const AccessibilityElement child = (*children)[i];
        ax().setMessagingTimeout(child, childTimeout);
        const std::optional<Rect> frame = axFrame(ax(), child);
        if (frame && !grownBy(*frame, 20, 16).contains(point)) continue;
        for (const char* name : {"AXValue", "AXTitle"}) {
            const std::optional<std::string> s = axValueAs<std::string>(ax().attribute(child, name));
            if (!s) continue;
            std::string text = collapseWhitespace(*s);
            if (text.empty()) continue;
            if (!out.empty()) out += ' ';
            out += text;
            break;
        }
    }
    return out;
}

bool SelectionProbe::isCopyMenuItemEnabled(int32_t pid) {
    const std::optional<AccessibilityElement> app = ax().applicationElement(pid);
    if (!app) return false;
    ax().setMessagingTimeout(*app, elementTimeout);
    const std::optional<AccessibilityElement> menuBar = elementOf(app, "AXMenuBar", elementTimeout);
    if (!menuBar) return false;
    const std::optional<std::vector<AccessibilityElement>> barItems =
        axValueAs<std::vector<AccessibilityElement>>(ax().attribute(*menuBar, "AXChildren"));
    if (!barItems) return false;
    for (const AccessibilityElement barItem : *barItems) {
        ax().setMessagingTimeout(barItem, elementTimeout);
        const std::string title =
            AppCompatibilityEngine::normalized(ax().stringAttribute(barItem, "AXTitle").value_or(""));
        if (title.find("edit") == std::string::npos && title.find("编辑") == std::string::npos) continue;
        const std::optional<std::vector<AccessibilityElement>> menus =
            axValueAs<std::vector<AccessibilityElement>>(ax().attribute(barItem, "AXChildren"));
        if (!menus || menus->empty()) continue;
        const AccessibilityElement menu = menus->front();
        ax().setMessagingTimeout(menu, elementTimeout);
        const std::optional<std::vector<AccessibilityElement>> items =
            axValueAs<std::vector<AccessibilityElement>>(ax().attribute(menu, "AXChildren"));
        if (!items) continue;
        for (const AccessibilityElement item : *items) {
            ax().setMessagingTimeout(item, elementTimeout);
            const std::string key = AppCompatibilityEngine::normalized(
                ax().stringAttribute(item, "AXMenuItemCmdChar").value_or(""));
            const std::optional<AccessibilityValue> modifiers =
                ax().attribute(item, "AXMenuItemCmdModifiers");
            const std::optional<double> modifierBits = axValueAs<double>(modifiers);
            const bool plain = !modifierBits || *modifierBits == 0;
            const std::string name =
                AppCompatibilityEngine::normalized(ax().stringAttribute(item, "AXTitle").value_or(""));
            const bool matches = (key == "c" && plain) || name == "copy" || name == "拷贝" || name == "复制";
            if (!matches) continue;
            return axNumberFlag(ax().attribute(item, "AXEnabled")).value_or(false);
        }
    }
    return false;
}

bool SelectionProbe::selectionProbeOnLane(const std::optional<LastDragSelection>& lastDrag) {
    const Point point = context_.pointerLocation ? context_.pointerLocation().value_or(Point{}) : Point{};
    if (context_.isPointOverOwnWindow && context_.isPointOverOwnWindow(point)) return false;

    const std::optional<AccessibilityElement> systemWide = ax().systemWideElement();
    const Point asked{static_cast<float>(point.x), static_cast<float>(point.y)};
    std::optional<AccessibilityElement> hit =
        ax().elementAtPoint(asked, Accessibility::defaultMessagingTimeout);
    int32_t pid = 0;
    if (hit) {
        ax().setMessagingTimeout(*hit, elementTimeout);
        pid = ax().pid(*hit).value_or(0);
    }
    if (!hit || pid <= 0) {
        if (const std::optional<AccessibilityElement> app =
                elementOf(systemWide, "AXFocusedApplication", elementTimeout))
            pid = ax().pid(*app).value_or(0);
    }

    if (pid <= 0) {
        // Nothing answered for the point: the front application counts when its focused window is
        // there, or when the last drag was made in it.
        const std::optional<RunningApplication> front =
            context_.workspace ? context_.workspace->frontmostApplication() : std::nullopt;
        const int32_t f = front ? front->pid : 0;
        if (f > 0 && f != context_.ownPID) {
            std::optional<AccessibilityElement> app = ax().applicationElement(f);
            if (app) ax().setMessagingTimeout(*app, elementTimeout);
            const std::optional<AccessibilityElement> window =
                elementOf(app, "AXFocusedWindow", elementTimeout);
            const std::optional<Rect> frame = window ? axFrame(ax(), *window) : std::nullopt;
            const bool near = frame && grownBy(*frame, 8, 8).contains(point);
            if (near || (lastDrag && lastDrag->pid == f)) pid = f;
        }
    }

    if (pid > 0 && context_.ensureManualAccessibility && context_.ensureManualAccessibility(pid, true)) {
        // The application builds its tree now; the first element may be a placeholder.
        context_.clock->sleep(0.14);
        hit = ax().elementAtPoint(asked, Accessibility::defaultMessagingTimeout);
        if (hit) ax().setMessagingTimeout(*hit, elementTimeout);
    }
    return hasSelectionNear(point, hit, pid, systemWide, lastDrag);
}

bool SelectionProbe::hasSelectionNear(Point point, std::optional<AccessibilityElement> element, int32_t pid,
                                      std::optional<AccessibilityElement> systemWide,
                                      const std::optional<LastDragSelection>& lastDrag) {
    if (element) ax().setMessagingTimeout(*element, elementTimeout);
    Rect searchBounds = displaysUnionBounds();
    const std::string hitRole = element ? axRoleString(ax(), *element) : "";
    const std::string nearText = textNearPoint(element, point);
    const bool chrome = isOneOf(hitRole, selectionChromeRoles);

    std::optional<AccessibilityElement> app;
    if (pid > 0) {
        app = ax().applicationElement(pid);
        if (app) ax().setMessagingTimeout(*app, elementTimeout);
        const std::optional<AccessibilityElement> window = elementOf(app, "AXFocusedWindow", elementTimeout);
        if (const std::optional<Rect> frame = window ? axFrame(ax(), *window) : std::nullopt)
            searchBounds = *frame;
    }

    struct Candidate {
        AccessibilityElement element;
        bool fromHitChain = false;
    };
    std::vector<Candidate> candidates;
    std::optional<AccessibilityElement> node = element;
    while (node) {
        candidates.push_back({*node, true});
        if (static_cast<int>(candidates.size()) == hitChainLength) break;
        node = elementOf(node, "AXParent", elementTimeout);
    }
    if (const std::optional<AccessibilityElement> focused =
            elementOf(app, "AXFocusedUIElement", elementTimeout))
        candidates.push_back({*focused, false});
    if (const std::optional<AccessibilityElement> focused =
            elementOf(systemWide, "AXFocusedUIElement", elementTimeout)) {
        if (pid <= 0 || ax().pid(*focused).value_or(0) == pid) candidates.push_back({*focused, false});
    }

    bool sawAPI = false;
    bool unverified = false;
    bool rectsElsewhere = false;
    bool textRoleHit = false;
    for (const Candidate& candidate : candidates) {
        const ExtractedAXSelection sel = extractAXSelection(candidate.element);
        if (sel.exposesSelectionAPI) sawAPI = true;
        if (!sel.hasSelection) continue;

        if (sel.cfRange) {
            if (const std::optional<TextRange> at = axValueAs<TextRange>(
                    ax().parameterizedAttribute(candidate.element, "AXRangeForPosition", point))) {
                const int64_t from = std::max<int64_t>(sel.cfRange->location - positionSlack, 0);
                const int64_t to = sel.cfRange->location + sel.cfRange->length + positionSlack;
                if (at->location >= from && at->location <= to) return true;
            }
        }

        bool placedElsewhere = false;
        for (const Rect& rect : sel.boundsRects) {
            if (!isPlausibleSelectionRect(rect, searchBounds)) {
                unverified = true;
            } else if (grownBy(rect, 36, 24).contains(point)) {
                return true;
            } else {
                placedElsewhere = true;
            }
        }
        if (sel.boundsRects.empty()) unverified = true;
        if (placedElsewhere) rectsElsewhere = true;

        if (chrome) continue;
        if (!sel.text.empty() && !nearText.empty() && textsOverlap(sel.text, nearText)) return true;
        if (placedElsewhere) continue;

        if (isOneOf(axRoleString(ax(), candidate.element), textCarryingRoles)) {
            if (candidate.fromHitChain) {
                textRoleHit = true;
            } else {
                const std::optional<Rect> frame = axFrame(ax(), candidate.element);
                if (frame && frame->width > 4 && frame->height > 4 && grownBy(*frame, 18, 18).contains(point))
                    textRoleHit = true;
            }
        }
    }

    const auto dragMatches = [&] {
        if (!lastDrag || lastDrag->pid != pid) return false;
        const uint64_t now = uptimeNs(*context_.clock);
        if (now < lastDrag->timestampNs || now - lastDrag->timestampNs > dragMaxAgeNs) return false;
        return grownBy(lastDrag->rect, 28, 24).contains(point);
    };
    if (textRoleHit && !rectsElsewhere) return true;
    if (!textRoleHit && unverified && pid > 0 && !rectsElsewhere && !chrome && dragMatches()) return true;
    if (sawAPI) return false;
    if (!chrome && pid > 0 && dragMatches()) return isCopyMenuItemEnabled(pid);
    return false;
}

}  // namespace tavlin
