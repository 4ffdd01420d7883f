#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/probes/selection_probe.h"
#include "TavlinMac/services/engine_types.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "platform/accessibility.h"

namespace tavlin {

// The traits of one element that decide whether text can be typed into it.
struct EditableAXNodeInfo {
    std::string role;
    std::string subrole;
    std::string roleDescription;
    std::string identifier;
    std::string description;
    std::string help;
    bool hasSelectedTextRange = false;
    bool hasTextMetrics = false;
    bool isValueSettable = false;
    bool isValueStringOrEmpty = false;
    bool isAXEditable = false;

    bool operator==(const EditableAXNodeInfo&) const = default;
};

// Finds out whether the pointer is over a place where text can be typed: from the element under
// the pointer and a few of its ancestors, the focused element, nearby children, the application's
// kind (terminals), the cursor shape and the session's security state.
class EditableFieldProbe {
  public:
    // Messaging time-outs of the elements of the walk and of the focus candidates, and of the
    // children searched and of the secure-input focus check.
    static constexpr double elementTimeout = 0.15;
    static constexpr double childTimeout = 0.12;
    // How long the main thread may take to tell the cursor shape.
    static constexpr double iBeamTimeout = 0.5;

    // `isSystemIBeamCursor` runs on the caller's thread and answers within its own bound (empty:
    // never the I-beam); `selection` decides the answer's selection flag.
    EditableFieldProbe(std::shared_ptr<SelectionProbe> selection, std::function<bool()> isSystemIBeamCursor);

    // The answer for the pointer now, secure keyboard entry applied; blocking, for the accessibility lane.
    EditableCheckResult editableProbeOnLane(const SessionSecurityState& security,
                                            const std::optional<LastDragSelection>& lastDrag);
    EditableCheckResult classifyEditableAtCursor(const std::optional<LastDragSelection>& lastDrag);
    EditableCheckResult resolveEditableAtPoint(Point point, const std::optional<LastDragSelection>& lastDrag);
    bool focusedElementIsEditableOrSecure(int32_t pid);

    EditableAXNodeInfo readEditableNodeInfo(AccessibilityElement element);
    // Searches the element's children (and their groups' children, two levels down) for an editable
    // one near the point; `budget` bounds the children read, across the whole search.
    std::optional<std::string> findEditableChildNear(AccessibilityElement element, int depth, int& budget,
                                                     Point point);

    static bool isEditableNode(const EditableAXNodeInfo& info);
    static bool isSecureNode(const EditableAXNodeInfo& info);
    static bool looksLikeOneTimeCodeField(const EditableAXNodeInfo& info);
    static bool shouldPromoteToIBeam(const EditableCheckResult& result, bool isIBeam);

  private:
    Accessibility& ax() const { return *context().accessibility; }
    const AXProbeContext& context() const { return selection_->context(); }
    // The traits of an element whose role is already known.
    EditableAXNodeInfo readEditableNodeInfo(AccessibilityElement element, std::string role);

    std::shared_ptr<SelectionProbe> selection_;
    std::function<bool()> isSystemIBeamCursor_;
};

}  // namespace tavlin
