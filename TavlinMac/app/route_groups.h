#pragma once

#include <memory>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/feature_context.h"
#include "TavlinMac/api/route_table.h"
#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/probes/inline_route_context.h"

namespace tavlin {

class NetworkServer;

// The program's route groups: routes of several features that share one context record. Each feature
// exports its rows; a group collects them with the group's context and the executors of the router
// (routeWorkOf): side by side on its pool, one at a time behind its gates where the work must not
// overlap. An executor given here runs all of a group's routes instead (tests run them inline so).
// Requests are never answered on the network queue.

// The sensory, shield, eyedropper, window-peek and speaker routes: the server's services and
// speaker-device record, with X11's capture access (always granted).
std::shared_ptr<const FeatureContext> makeFeatureContext(const std::shared_ptr<NetworkServer>& server);
// The rows of the routes whose services are present.
RouteRows featureRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor);
void addFeatureRoutes(ApiRouter::Services& services, std::shared_ptr<const FeatureContext> context,
                      ApiRouter::WorkExecutor executor = nullptr);

// The screenshot, clipboard, copy and upload routes: the server's services, settings, upload directory
// and input engine.
std::shared_ptr<const SharingContext> makeSharingContext(const std::shared_ptr<NetworkServer>& server);
// Their rows, with the stand-ins in place of a missing clipboard or capture service.
RouteRows sharingRouteRows(std::shared_ptr<const SharingContext> context, const RouteWork& work);
void addSharingRoutes(ApiRouter::Services& services, std::shared_ptr<const SharingContext> context,
                      ApiRouter::WorkExecutor executor = nullptr);

// The editable-field probe, paste, application list and icon, window rail, presenter notes and the
// picture and document catalogue routes: the server's services and upload folder; the engine when it
// is the program's input engine.
std::shared_ptr<const InlineRouteContext> makeInlineRouteContext(
    const std::shared_ptr<NetworkServer>& server);
// Their rows, on `executor`: paste and the deliver routes too, whose pauses hold only their own request.
RouteRows inlineRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor);
void addInlineRoutes(ApiRouter::Services& services, std::shared_ptr<const InlineRouteContext> context,
                     ApiRouter::WorkExecutor executor = nullptr);

}  // namespace tavlin
