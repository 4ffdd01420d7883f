#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavlin {

class AmbientAudioAuraService;
class CursorTerrainObserver;
class EyedropperService;
class InjectionEngineInterface;
class PrivacyShieldOverlay;
class StagePresenterService;
class WirelessSpeakerService;

// What the sensory, shield, eyedropper, window-peek and speaker routes call; one record for the
// five, which share one work queue. A missing service leaves its route answering "unavailable".
struct FeatureContext {
    std::shared_ptr<CursorTerrainObserver> terrain;
    std::shared_ptr<AmbientAudioAuraService> aura;
    std::shared_ptr<StagePresenterService> presenter;
    std::shared_ptr<PrivacyShieldOverlay> shield;
    std::shared_ptr<EyedropperService> eyedropper;
    std::shared_ptr<InjectionEngineInterface> engine;
    std::shared_ptr<WirelessSpeakerService> speaker;
    // Runs a task on the main thread; when empty the task runs on the caller's thread.
    std::function<void(std::function<void()>)> mainActor;
    // Whether the screen may be captured, asked without prompting; when empty it may not.
    std::function<bool()> screenCaptureGranted;
    // The phone the speaker stream goes to; clearing with a device forgets only that one.
    std::function<void(const std::string& deviceID)> setSpeakerDevice;
    std::function<void(const std::optional<std::string>& deviceID)> clearSpeakerDevice;
};

}  // namespace tavlin
