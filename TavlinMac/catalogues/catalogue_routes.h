#pragma once

#include <memory>

#include "TavlinMac/api/route_table.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

struct InlineRouteContext;

// The picture and document catalogues for the phone: lists, thumbnails, originals, and delivery of
// chosen items to the clipboard, pasted into the front application unless the body says otherwise.
// Query numbers that are missing or bad take the route's default; counts and sizes are clamped.

// GET macmedia/list: folder (default all), limit (30, 1...120).
HTTPResponse handleMacMediaList(const InlineRouteContext& context, const HttpRouteRequest& request);
// GET macmedia/img: id; raw=1 for the original file, else a JPEG of w (1200, 120...2800) and q (0.82).
HTTPResponse handleMacMediaImage(const InlineRouteContext& context, const HttpRouteRequest& request);
// POST macmedia/deliver {"ids":[…],"paste":bool}. Holds the calling thread for the pauses.
HTTPResponse handleMacMediaDeliver(const InlineRouteContext& context, const HttpRouteRequest& request);
// GET macfiles/list: folder (all), folder_id, category (files), limit (30, 1...150).
HTTPResponse handleMacFilesList(const InlineRouteContext& context, const HttpRouteRequest& request);
HTTPResponse handleMacFilesFolders(const InlineRouteContext& context);
// GET macfiles/thumb: id, w (960, 120...1800), q (0.8); answers once the catalogue has drawn it.
void handleMacFilesThumb(const InlineRouteContext& context, const HttpRouteRequest& request,
                         HttpResponder responder);
// POST macfiles/deliver, as macmedia/deliver.
HTTPResponse handleMacFilesDeliver(const InlineRouteContext& context, const HttpRouteRequest& request);

// The rows of the picture and document catalogues, run on `executor`; the two deliver routes, which
// hold their own request for their pauses, only when there is an engine.
RouteRows catalogueRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor);

}  // namespace tavlin
