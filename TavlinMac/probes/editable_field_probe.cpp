#include "TavlinMac/probes/editable_field_probe.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/probes/ax_values.h"
#include "base/strings.h"

namespace tavlin {

namespace {

constexpr std::array<std::string_view, 5> editableRoles{"AXTextField", "AXTextArea", "AXComboBox",
                                                        "AXSearchField", "AXSecureTextField"};
constexpr std::array<std::string_view, 3> editableSubroles{"AXSecureTextField", "AXSearchField",
                                                           "AXTextField"};
constexpr std::array<std::string_view, 24> nonEditableControlRoles{
    "AXButton",      "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXMenuButton",  "AXMenuItem",
    "AXMenuBarItem", "AXMenuBar",  "AXMenu",        "AXSlider",      "AXIncrementor", "AXDisclosureTriangle",
    "AXTabButton",   "AXTabGroup", "AXLink",        "AXScrollBar",   "AXToolbar",     "AXDockItem",
    "AXSplitter",    "AXRow",      "AXOutline",     "AXTable",       "AXList",        "AXTitleBar"};
constexpr std::array<std::string_view, 6> genericContainerRoles{"AXGroup",      "AXUnknown", "AXScrollArea",
                                                                "AXStaticText", "AXImage",   ""};
constexpr std::array<std::string_view, 6> iBeamPromotedRoles{
    "", "-", "AXUnknown", "AXGroup", "AXScrollArea", "AXWindow"};
constexpr std::array<std::string_view, 4> childSearchRoles{"AXGroup", "AXUnknown", "AXSheet", ""};

// Words in the labels of the boxes of one-time codes and PINs, which often draw their own text.
constexpr std::array<std::string_view, 37> oneTimeCodeWords{"passcode",
                                                            "pinfield",
                                                            "pin_field",
                                                            "pin-field",
                                                            "pin field",
                                                            "pincode",
                                                            "pin code",
                                                            "pin_code",
                                                            "pinentry",
                                                            "pin entry",
                                                            "pin_entry",
                                                            "pindigit",
                                                            "pin digit",
                                                            "pinbox",
                                                            "pin box",
                                                            "verification code",
                                                            "verificationcode",
                                                            "security code",
                                                            "securitycode",
                                                            "one-time code",
                                                            "onetimecode",
                                                            "otpfield",
                                                            "otp_field",
                                                            "otp-field",
                                                            "otp input",
                                                            "otp box",
                                                            "secure text",
                                                            "text entry",
                                                            "text field",
                                                            "验证码",
                                                            "安全码",
                                                            "配对码",
                                                            "校验码",
                                                            "动态码",
                                                            "安全文本栏",
                                                            "密码框",
                                                            "口令框"};
constexpr std::array<std::string_view, 3> oneTimeCodeWholeWords{"pin", "otp", "code"};

constexpr int ancestorBudget = 5;
constexpr int childSearchBudget = 24;
constexpr int childSearchMaxDepth = 2;
constexpr double manualRetryPause = 0.12;

bool isNonEditableControl(std::string_view role) {
    return isOneOf(role, nonEditableControlRoles);
}

bool hasValue(const std::optional<AccessibilityValue>& value) {
    return value.has_value();
}

}  // namespace

EditableFieldProbe::EditableFieldProbe(std::shared_ptr<SelectionProbe> selection,
                                       std::function<bool()> isSystemIBeamCursor)
    : selection_(std::move(selection)), isSystemIBeamCursor_(std::move(isSystemIBeamCursor)) {}

// ---- Decisions on one element ----

bool EditableFieldProbe::isSecureNode(const EditableAXNodeInfo& info) {
    return info.role == "AXSecureTextField" || info.subrole == "AXSecureTextField";
}

bool EditableFieldProbe::looksLikeOneTimeCodeField(const EditableAXNodeInfo& info) {
    for (const std::string* label :
         {&info.roleDescription, &info.description, &info.identifier, &info.help}) {
        const std::string text = AppCompatibilityEngine::normalized(*label);
        if (text.empty()) continue;
        if (isOneOf(text, oneTimeCodeWholeWords)) return true;
        for (std::string_view word : oneTimeCodeWords) {
            if (text.find(word) != std::string::npos) return true;
        }
    }
    return false;
}

bool EditableFieldProbe::isEditableNode(const EditableAXNodeInfo& info) {
    if (isOneOf(info.role, editableRoles)) return true;
    if (isOneOf(info.subrole, editableSubroles)) return true;
    if (info.role == "AXCell") {
        if (info.isAXEditable || info.hasSelectedTextRange) return true;
        return info.isValueSettable && info.isValueStringOrEmpty;
    }
    if (isNonEditableControl(info.role)) return false;
    if (info.isAXEditable) return true;
    if (!isOneOf(info.role, genericContainerRoles)) return false;
    return (info.isValueSettable && info.hasSelectedTextRange) ||
           (info.isValueSettable && info.isValueStringOrEmpty && info.role != "AXScrollArea") ||
           (info.isValueSettable && info.hasTextMetrics) || looksLikeOneTimeCodeField(info);
}

bool EditableFieldProbe::shouldPromoteToIBeam(const EditableCheckResult& result, bool isIBeam) {
    return isIBeam && !result.editable && isOneOf(result.role, iBeamPromotedRoles);
}

EditableAXNodeInfo EditableFieldProbe::readEditableNodeInfo(AccessibilityElement element) {
    return readEditableNodeInfo(element, SelectionProbe::axRoleString(ax(), element));
}

EditableAXNodeInfo EditableFieldProbe::readEditableNodeInfo(AccessibilityElement element, std::string role) {
    const auto text = [&](const char* name) { return ax().stringAttribute(element, name).value_or(""); };
    EditableAXNodeInfo info;
    info.role = std::move(role);
    info.subrole = text("AXSubrole");
    // Role and subrole settle these; the rest is not read.
    if (isOneOf(info.role, editableRoles) || isOneOf(info.subrole, editableSubroles) ||
        (info.role != "AXCell" && isNonEditableControl(info.role)))
        return info;
    info.roleDescription = text("AXRoleDescription");
    info.identifier = text("AXIdentifier");
    info.description = text("AXDescription");
    info.help = text("AXHelp");
    info.isAXEditable = axNumberFlag(ax().attribute(element, "AXEditable")).value_or(false);
    info.hasSelectedTextRange = hasValue(ax().attribute(element, "AXSelectedTextRange"));
    info.hasTextMetrics = hasValue(ax().attribute(element, "AXNumberOfCharacters")) ||
                          hasValue(ax().attribute(element, "AXInsertionPointLineNumber"));
    info.isValueSettable = ax().isAttributeSettable(element, "AXValue");
    if (info.isValueSettable) {
        const std::optional<AccessibilityValue> value = ax().attribute(element, "AXValue");
        info.isValueStringOrEmpty = !value || std::holds_alternative<std::string>(*value);
    }
    return info;
}

std::optional<std::string> EditableFieldProbe::findEditableChildNear(AccessibilityElement element, int depth,
                                                                     int& budget, Point point) {
    if (depth > childSearchMaxDepth || budget <= 0) return std::nullopt;
    ax().setMessagingTimeout(element, childTimeout);
    const std::optional<std::vector<AccessibilityElement>> children =
        axValueAs<std::vector<AccessibilityElement>>(ax().attribute(element, "AXChildren"));
    if (!children) return std::nullopt;
    for (const AccessibilityElement child : *children) {
        if (budget < 1) return std::nullopt;
        --budget;
        ax().setMessagingTimeout(child, childTimeout);
        std::string role = SelectionProbe::axRoleString(ax(), child);
        if (role != "AXCell" && isNonEditableControl(role)) continue;
        const EditableAXNodeInfo info = readEditableNodeInfo(child, role);
        if (isEditableNode(info)) {
            const std::optional<Rect> frame = SelectionProbe::axFrame(ax(), child);
            if (!frame || frame->width < 4 || frame->height < 4 || !grownBy(*frame, 26, 26).contains(point))
                continue;
            if (isSecureNode(info)) return std::string("AXSecureTextField");
            return role.empty() ? std::string("AXEditable") : role;
        }
        if (depth == childSearchMaxDepth || (role != "AXGroup" && role != "AXUnknown")) continue;
        const std::optional<Rect> frame = SelectionProbe::axFrame(ax(), child);
        if (frame && !grownBy(*frame, 26, 26).contains(point)) continue;
        if (std::optional<std::string> found = findEditableChildNear(child, depth + 1, budget, point))
            return found;
    }
    return std::nullopt;
}

// ---- The search at one point ----

EditableCheckResult EditableFieldProbe::resolveEditableAtPoint(
    Point point, const std::optional<LastDragSelection>& lastDrag) {
    const std::optional<AccessibilityElement> systemWide = ax().systemWideElement();
    const Point asked{static_cast<float>(point.x), static_cast<float>(point.y)};
    int32_t pid = 0;
    std::string reported = "-";
    bool found = false;
    bool secure = false;
    // The elements the walk looked at, with their roles.
    std::vector<std::pair<AccessibilityElement, std::string>> visited;
    std::string hitRole;

    // From the element under the pointer up through at most five ancestors, until an editable one.
    const auto walk = [&](AccessibilityElement hit) {
        AccessibilityElement current = hit;
        for (int budget = ancestorBudget;; --budget) {
            const bool isHit = budget == ancestorBudget;
            ax().setMessagingTimeout(current, elementTimeout);
            const EditableAXNodeInfo info = readEditableNodeInfo(current);
            if (isHit) {
                hitRole = info.role;
                if (!info.role.empty()) reported = info.role;
            }
            visited.emplace_back(current, info.role);
            secure = secure || isSecureNode(info);
            if (isEditableNode(info)) {
                found = true;
                if (secure) {
                    reported = "AXSecureTextField";
                } else if (!info.role.empty()) {
                    reported = info.role;
                }
                return;
            }
            if (info.role == "AXWindow" || info.role == "AXApplication") return;
            if (isHit && isNonEditableControl(info.role)) return;
            const std::optional<AccessibilityElement> parent = ax().elementAttribute(current, "AXParent");
            if (!parent || parent->id == 0 || budget == 0) return;
            current = *parent;
        }
    };

    std::optional<AccessibilityElement> hit =
        ax().elementAtPoint(asked, Accessibility::defaultMessagingTimeout);
    if (hit) {
        ax().setMessagingTimeout(*hit, elementTimeout);
        pid = ax().pid(*hit).value_or(0);
        walk(*hit);
    }
    if (pid <= 0 && systemWide) {
        if (const std::optional<AccessibilityElement> app =
                ax().elementAttribute(*systemWide, "AXFocusedApplication");
            app && app->id != 0) {
            ax().setMessagingTimeout(*app, elementTimeout);
            pid = ax().pid(*app).value_or(0);
        }
    }

    if (!found && pid > 0 && context().ensureManualAccessibility &&
        context().ensureManualAccessibility(pid, true)) {
        // The tree was just switched on: what answered before may have been a placeholder.
        context().clock->sleep(manualRetryPause);
        hit = ax().elementAtPoint(asked, Accessibility::defaultMessagingTimeout);
        if (hit) {
            ax().setMessagingTimeout(*hit, elementTimeout);
            visited.clear();
            walk(*hit);
        }
    }

    if (!found && !isNonEditableControl(hitRole)) {
        // The focused element counts when it is near the pointer, or when nothing answered there.
        std::vector<AccessibilityElement> focusCandidates;
        if (pid > 0 && pid != context().ownPID) {
            if (std::optional<AccessibilityElement> app = ax().applicationElement(pid)) {
                ax().setMessagingTimeout(*app, elementTimeout);
                const std::optional<AccessibilityElement> focused =
                    ax().elementAttribute(*app, "AXFocusedUIElement");
                if (focused && focused->id != 0) focusCandidates.push_back(*focused);
            }
        }
        if (systemWide) {
            const std::optional<AccessibilityElement> focused =
                ax().elementAttribute(*systemWide, "AXFocusedUIElement");
            if (focused && focused->id != 0 && (pid <= 0 || ax().pid(*focused).value_or(0) == pid))
                focusCandidates.push_back(*focused);
        }
        for (const AccessibilityElement candidate : focusCandidates) {
            ax().setMessagingTimeout(candidate, elementTimeout);
            const EditableAXNodeInfo info = readEditableNodeInfo(candidate);
            if (!isEditableNode(info)) continue;
            const std::string name = isSecureNode(info) ? "AXSecureTextField" : info.role;
            std::optional<std::string> suffix;
            if (!hit) {
                suffix = "(focus)";
            } else if (const std::optional<Rect> frame = SelectionProbe::axFrame(ax(), candidate)) {
                if (frame->width >= 8 && frame->height >= 8 && grownBy(*frame, 28, 28).contains(point)) {
                    suffix = "(focus-near)";
                } else if (frame->width < 16 || frame->height < 16) {
                    // A field drawn too small to see, inside a visible control near the pointer.
                    const std::optional<AccessibilityElement> parent =
                        ax().elementAttribute(candidate, "AXParent");
                    if (parent && parent->id != 0) {
                        ax().setMessagingTimeout(*parent, elementTimeout);
                        const std::optional<Rect> outer = SelectionProbe::axFrame(ax(), *parent);
                        if (outer && outer->height <= 220 && grownBy(*outer, 16, 16).contains(point))
                            suffix = "(focus-hidden)";
                    }
                }
            }
            if (!suffix) continue;
            found = true;
            reported = name + *suffix;
            secure = secure || isSecureNode(info);
            break;
        }

        int budget = childSearchBudget;
        for (size_t i = 0; !found && i < std::min<size_t>(visited.size(), 2) && budget > 0; ++i) {
            const auto& [element, role] = visited[i];
            if (!isOneOf(role, childSearchRoles)) continue;
            const std::optional<Rect> frame = SelectionProbe::axFrame(ax(), element);
            if (frame && (frame->width > 900 || frame->height > 700)) continue;
            if (const std::optional<std::string> name = findEditableChildNear(element, 0, budget, point)) {
                found = true;
                reported = *name + "(child-near)";
                if (*name == "AXSecureTextField") secure = true;
            }
        }
    }

    EditableCheckResult result;
    std::string bundleID;
    if (pid > 0) {
        const std::optional<RunningApplication> app =
            context().applicationForPID ? context().applicationForPID(pid) : std::nullopt;
        if (app) {
            result.appName = app->name;
            bundleID = app->identifier;
        }
    }

    if (!found && !isNonEditableControl(hitRole) && hitRole != "AXWindow" && pid > 0 &&
        AppCompatibilityEngine::profile(bundleID, result.appName, "", false).isTerminalEmulator) {
        // Terminals draw their own text: anywhere in their view is a place to type.
        found = true;
        reported = reported == "-" ? "AXTerminalArea" : reported + "(terminal)";
    }

    result.editable = found;
    result.role = reported;
    result.pid = pid;
    result.secure = secure;
    result.hasSelection = selection_->hasSelectionNear(point, hit, pid, systemWide, lastDrag);
    return result;
}

EditableCheckResult EditableFieldProbe::classifyEditableAtCursor(
    const std::optional<LastDragSelection>& lastDrag) {
    const Point point = context().pointerLocation ? context().pointerLocation().value_or(Point{}) : Point{};
    if (context().isPointOverOwnWindow && context().isPointOverOwnWindow(point)) {
        EditableCheckResult own;
        own.role = "self-window";
        own.pid = context().ownPID;
        own.appName = "Corvane";
        return own;
    }
    EditableCheckResult result = resolveEditableAtPoint(point, lastDrag);
    const bool iBeam = isSystemIBeamCursor_ && isSystemIBeamCursor_();
    if (shouldPromoteToIBeam(result, iBeam)) {
        result.role = "IBeam(" + result.role + ")";
        result.editable = true;
    }
    result.isIBeam = iBeam;
    return result;
}

bool EditableFieldProbe::focusedElementIsEditableOrSecure(int32_t pid) {
    if (pid <= 0 || pid == context().ownPID || !ax().isTrusted()) return false;
    const std::optional<AccessibilityElement> app = ax().applicationElement(pid);
    if (!app) return false;
    ax().setMessagingTimeout(*app, childTimeout);
    const std::optional<AccessibilityElement> focused = ax().elementAttribute(*app, "AXFocusedUIElement");
    if (!focused || focused->id == 0) return false;
    ax().setMessagingTimeout(*focused, childTimeout);
    const EditableAXNodeInfo info = readEditableNodeInfo(*focused);
    return isEditableNode(info) || isSecureNode(info);
}

EditableCheckResult EditableFieldProbe::editableProbeOnLane(
    const SessionSecurityState& security, const std::optional<LastDragSelection>& lastDrag) {
    EditableCheckResult r = classifyEditableAtCursor(lastDrag);
    const std::optional<RunningApplication> front =
        context().workspace ? context().workspace->frontmostApplication() : std::nullopt;
    const int32_t frontPID = front ? front->pid : 0;
    bool secureInput = false;
    if (security.isSecureInputActive) {
        secureInput = r.editable || r.secure || r.role == "AXSecureTextField" ||
                      (r.pid > 0 && r.pid == frontPID && focusedElementIsEditableOrSecure(frontPID));
    }
    if (r.secure || r.role == "AXSecureTextField" || secureInput) {
        r.editable = true;
        r.secure = true;
        r.isIBeam = true;
        if (r.role.empty() || r.role == "-") r.role = "AXSecureTextField";
    }
    return r;
}

}  // namespace tavlin
