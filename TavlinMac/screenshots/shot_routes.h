#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "TavlinMac/api/route_executors.h"
#include "TavlinMac/api/route_table.h"
#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/server/network_server.h"

namespace tavlin {

struct SharingContext;
struct StoredShot;

// The screenshot routes. Every shot the service no longer has answers "这张截图已经过期了".

// The preview path the phone fetches a shot with: the original bytes for small shots, a 1440-pixel
// JPEG for large ones.
std::string shotImageURL(const StoredShot& shot);
// The frame route's body; nothing when it is no JSON object.
std::optional<NetworkServer::ShotFramePayload> parseShotFramePayload(std::span<const uint8_t> body);

// Takes a screenshot and answers with it inline as a JPEG or with its JSON description.
void handleShot(std::shared_ptr<const SharingContext> context, const HttpRouteRequest& request,
                HttpResponder responder);
HTTPResponse handleShotImage(const SharingContext& context, const HttpRouteRequest& request);
HTTPResponse handleShotCrop(const SharingContext& context, const HttpRouteRequest& request);
HTTPResponse handleShotEdit(const SharingContext& context, const HttpRouteRequest& request);
HTTPResponse handleShotClip(const SharingContext& context, const HttpRouteRequest& request);
// Shows, moves or hides the selection frame; answers once that has run on the main thread.
void handleShotFrame(const SharingContext& context, const HttpRouteRequest& request, HttpResponder responder);

// The rows of the screenshot routes. The context has its clipboard and capture services (or their
// stand-ins). Captures, previews, crops and edits run one at a time behind the shot store's gate, the
// copy to the clipboard behind the clipboard's, and the selection frame on the pool.
RouteRows screenshotRouteRows(std::shared_ptr<const SharingContext> context, const RouteWork& work);

}  // namespace tavlin
