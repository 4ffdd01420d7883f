#include "TavlinMac/app/route_groups.h"

#include <utility>

#include "TavlinMac/apps/app_catalogue_routes.h"
#include "TavlinMac/catalogues/catalogue_routes.h"
#include "TavlinMac/clipboard/clipboard_routes.h"
#include "TavlinMac/clipboard/paste_route.h"
#include "TavlinMac/media/speaker/speaker_route.h"
#include "TavlinMac/overlays/eyedropper_route.h"
#include "TavlinMac/overlays/presenter_notes_route.h"
#include "TavlinMac/overlays/shield_route.h"
#include "TavlinMac/probes/editable_route.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/sensory_route.h"
#include "TavlinMac/screenshots/shot_routes.h"
#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/services/screen_capture_service.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/windows/window_routes.h"

namespace tavlin {

namespace {

void append(RouteRows& rows, RouteRows more) {
    for (RouteRow& row : more) rows.push_back(std::move(row));
}

}  // namespace

std::shared_ptr<const FeatureContext> makeFeatureContext(const std::shared_ptr<NetworkServer>& server) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<FeatureContext>();
    context->terrain = services.cursorTerrainObserver;
    context->aura = services.ambientAudioAuraService;
    context->presenter = services.stagePresenterService;
    context->shield = services.privacyShieldOverlay;
    context->eyedropper = services.eyedropperService;
    context->engine = services.injectionEngine;
    context->speaker = services.wirelessSpeakerService;
    context->mainActor = services.mainActor;
    // X11 asks no permission to read the screen.
    context->screenCaptureGranted = [] { return true; };
    const std::weak_ptr<NetworkServer> weak = server;
    context->setSpeakerDevice = [weak](const std::string& deviceID) {
        if (auto s = weak.lock()) s->setSpeakerDevice(deviceID);
    };
    context->clearSpeakerDevice = [weak](const std::optional<std::string>& deviceID) {
        if (auto s = weak.lock()) s->clearSpeakerDevice(deviceID);
    };
    return context;
}

RouteRows featureRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor) {
    RouteRows rows = sensoryRouteRows(context, executor);
    append(rows, shieldRouteRows(context, executor));
    append(rows, eyedropperRouteRows(context, executor));
    append(rows, windowPeekRouteRows(context, executor));
    append(rows, speakerRouteRows(context, executor));
    return rows;
}

void addFeatureRoutes(ApiRouter::Services& services, std::shared_ptr<const FeatureContext> context,
                      ApiRouter::WorkExecutor executor) {
    if (!executor) executor = routeWorkOf(services).pool;
    append(services.routes, featureRouteRows(std::move(context), std::move(executor)));
}

std::shared_ptr<const SharingContext> makeSharingContext(const std::shared_ptr<NetworkServer>& server) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<SharingContext>();
    context->clipboard = services.clipboardService;
    context->capture = services.screenCaptureService;
    context->selectionFrame = services.selectionFrameOverlay;
    context->macMedia = services.macMediaService;
    context->uploadDirectory = server->uploadDirectory();
    context->clock = services.clock;
    context->mainActor = services.mainActor;
    const std::weak_ptr<NetworkServer> weak = server;
    context->allowRemoteScreenshots = [weak] {
        const auto s = weak.lock();
        return s && s->allowRemoteScreenshots();
    };
    context->allowRemoteFileBrowsing = [weak] {
        const auto s = weak.lock();
        return s && s->allowRemoteFileBrowsing();
    };
    context->capturePreference = [weak] {
        const auto s = weak.lock();
        return s ? s->capturePreference() : ScreenCapturePreference::automatic;
    };
    context->notifySensitiveActivity = [weak](RemoteSensitiveActivityKind kind) {
        if (auto s = weak.lock()) s->notifySensitiveActivity(kind);
    };
    if (auto engine = std::dynamic_pointer_cast<InjectionEngine>(services.injectionEngine)) {
        const std::weak_ptr<InjectionEngine> weakEngine = engine;
        context->keyCombo = [weakEngine](const std::string& spec, int repeatCount) {
            if (auto e = weakEngine.lock()) e->keyCombo(spec, repeatCount);
        };
        context->keyComboSync = [weakEngine](const std::string& spec, int repeatCount) {
            if (auto e = weakEngine.lock()) e->keyComboSync(spec, repeatCount);
        };
    }
    return context;
}

RouteRows sharingRouteRows(std::shared_ptr<const SharingContext> context, const RouteWork& work) {
    // Missing services are their stand-ins, so every route answers its own failure.
    if (!context->clipboard || !context->capture) {
        auto complete = std::make_shared<SharingContext>(*context);
        if (!complete->clipboard) complete->clipboard = std::make_shared<ClipboardService>();
        if (!complete->capture) complete->capture = std::make_shared<ScreenCaptureService>();
        context = std::move(complete);
    }
    RouteRows rows = screenshotRouteRows(context, work);
    append(rows, clipboardRouteRows(context, work));
    return rows;
}

void addSharingRoutes(ApiRouter::Services& services, std::shared_ptr<const SharingContext> context,
                      ApiRouter::WorkExecutor executor) {
    const RouteWork work = executor ? RouteWork::allOn(std::move(executor)) : routeWorkOf(services);
    append(services.routes, sharingRouteRows(std::move(context), work));
}

std::shared_ptr<const InlineRouteContext> makeInlineRouteContext(
    const std::shared_ptr<NetworkServer>& server) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<InlineRouteContext>();
    context->engine = std::dynamic_pointer_cast<InjectionEngine>(services.injectionEngine);
    context->frontApp = services.frontAppMonitor;
    context->catalog = services.appCatalogService;
    context->presenter = services.stagePresenterService;
    context->clipboard = services.clipboardService;
    context->media = services.macMediaService;
    context->files = services.macFileService;
    context->uploadDirectory = server->uploadDirectory();
    const std::weak_ptr<NetworkServer> weak = server;
    context->notifySensitiveActivity = [weak](RemoteSensitiveActivityKind kind) {
        if (auto s = weak.lock()) s->notifySensitiveActivity(kind);
    };
    return context;
}

RouteRows inlineRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor) {
    RouteRows rows = editableRouteRows(context, executor);
    append(rows, pasteRouteRows(context, executor));
    append(rows, windowRailRouteRows(context, executor));
    append(rows, appCatalogueRouteRows(context, executor));
    append(rows, presenterNotesRouteRows(context, executor));
    append(rows, catalogueRouteRows(context, executor));
    return rows;
}

void addInlineRoutes(ApiRouter::Services& services, std::shared_ptr<const InlineRouteContext> context,
                     ApiRouter::WorkExecutor executor) {
    if (!executor) executor = routeWorkOf(services).pool;
    append(services.routes, inlineRouteRows(std::move(context), std::move(executor)));
}

}  // namespace tavlin
