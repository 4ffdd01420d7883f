#include "TavlinMac/probes/engine_probes.h"

#include <utility>
#include <vector>

#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/probes/cursor_surface_probe.h"
#include "TavlinMac/probes/editable_field_probe.h"
#include "TavlinMac/probes/manual_accessibility.h"
#include "TavlinMac/probes/selection_probe.h"
#include "TavlinMac/probes/window_title_probe.h"

namespace tavlin {

namespace {

class AccessibilityEngineProbes final : public EngineProbes {
  public:
    AccessibilityEngineProbes(std::shared_ptr<Accessibility> accessibility,
                              std::shared_ptr<ManualAccessibility> manual,
                              std::shared_ptr<SelectionProbe> selection,
                              std::shared_ptr<EditableFieldProbe> editable)
        : accessibility_(std::move(accessibility)),
          manual_(std::move(manual)),
          selection_(std::move(selection)),
          editable_(std::move(editable)) {}

    EditableCheckResult editableProbeOnLane(const SessionSecurityState& security,
                                            const std::optional<LastDragSelection>& lastDrag) override {
        return editable_->editableProbeOnLane(security, lastDrag);
    }
    bool selectionProbeOnLane(const std::optional<LastDragSelection>& lastDrag) override {
        return selection_->selectionProbeOnLane(lastDrag);
    }
    bool ensureManualAccessibility(int32_t pid, bool synchronously) override {
        return manual_->ensureManualAccessibility(pid, synchronously);
    }
    std::optional<std::string> frontWindowTitle(int32_t pid) override {
        return WindowTitleProbe::frontWindowTitle(*accessibility_, pid);
    }

  private:
    std::shared_ptr<Accessibility> accessibility_;
    std::shared_ptr<ManualAccessibility> manual_;
    std::shared_ptr<SelectionProbe> selection_;
    std::shared_ptr<EditableFieldProbe> editable_;
};

}  // namespace

std::shared_ptr<EngineProbes> makeAccessibilityEngineProbes(InjectionEngineCore& engine,
                                                            std::function<bool()> isSystemIBeamCursor) {
    // Only the front application's details are known for a process id.
    const auto applicationForPID =
        [workspace = engine.workspace()](int32_t pid) -> std::optional<RunningApplication> {
        std::optional<RunningApplication> front = workspace->frontmostApplication();
        if (front && front->pid == pid) return front;
        return std::nullopt;
    };

    ManualAccessibility::Dependencies manualDependencies;
    manualDependencies.accessibility = engine.accessibility();
    manualDependencies.applicationForPID = applicationForPID;
    manualDependencies.ownPID = InjectionEngineCore::ownPID();
    auto manual = std::make_shared<ManualAccessibility>(std::move(manualDependencies));

    AXProbeContext context;
    context.accessibility = engine.accessibility();
    context.workspace = engine.workspace();
    context.clock = engine.clock();
    context.ownPID = InjectionEngineCore::ownPID();
    context.pointerLocation = [poster = engine.poster()] { return poster->pointerLocation(); };
    if (auto cursorProbe = std::dynamic_pointer_cast<CursorSurfaceProbe>(engine.hooks().surfaceProbe))
        context.isPointOverOwnWindow = [cursorProbe](Point point) {
            return cursorProbe->isPointOverOwnWindow(point);
        };
    context.ensureManualAccessibility = [&engine](int32_t pid, bool synchronously) {
        return engine.ensureManualAccessibility(pid, synchronously);
    };
    context.applicationForPID = applicationForPID;
    context.displayBounds = [displays = engine.displays()] {
        std::vector<Rect> bounds;
        for (const DisplayInfo& display : displays->activeDisplays()) bounds.push_back(display.bounds);
        return bounds;
    };
    auto selection = std::make_shared<SelectionProbe>(std::move(context));

    std::function<bool()> iBeam;
    if (isSystemIBeamCursor) {
        // The cursor is the main thread's; a late answer counts as no I-beam.
        iBeam = [&engine, test = std::move(isSystemIBeamCursor)] {
            return engine.runOnMainSync(EditableFieldProbe::iBeamTimeout, test).value_or(false);
        };
    }
    auto editable = std::make_shared<EditableFieldProbe>(selection, std::move(iBeam));
    return std::make_shared<AccessibilityEngineProbes>(engine.accessibility(), std::move(manual),
                                                       std::move(selection), std::move(editable));
}

}  // namespace tavlin
