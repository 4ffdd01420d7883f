#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

class AmbientAudioAuraService;
class CursorTerrainObserver;
class EyedropperService;
class InjectionEngineInterface;
class NetworkServer;
class PrivacyShieldOverlay;
class StagePresenterService;
class WirelessSpeakerService;

// What the sensory, shield, eyedropper, window-peek and speaker routes call. A missing service leaves
// its route answering "unavailable".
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

HTTPResponse handleSensoryConfig(const FeatureContext& context, const HttpRouteRequest& request);
// Answers once the shield was shown or hidden on the main thread.
void handleShield(const FeatureContext& context, const HttpRouteRequest& request, HttpResponder responder);
// Blocks on the sampler for "start" and "commit".
HTTPResponse handleEyedropper(const FeatureContext& context, const HttpRouteRequest& request);
// Answers as soon as the peek step is queued.
HTTPResponse handleWindowPeek(const FeatureContext& context, const HttpRouteRequest& request);
// Blocks on the bridge while a stream starts.
HTTPResponse handleSpeakerControl(const FeatureContext& context, const HttpRouteRequest& request);

// The server's services and speaker-device record, with X11's capture access (always granted).
std::shared_ptr<const FeatureContext> makeFeatureContext(const std::shared_ptr<NetworkServer>& server);

// Adds the routes whose services are present. Requests are answered on `executor` (a queue of the
// routes' own when empty), never on the network queue.
void addFeatureRoutes(ApiRouter::Services& services, std::shared_ptr<const FeatureContext> context,
                      ApiRouter::WorkExecutor executor = nullptr);

}  // namespace tavlin
