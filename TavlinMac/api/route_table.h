#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "TavlinMac/transport/http/http_router.h"
#include "kit/constants.h"

namespace tavlin {

// The routes of the HTTP API, one per row of the route table.
enum class ApiRoute {
    ping,
    status,
    pair,
    devices,
    devicesRemove,
    cmd,
    ed,
    shot,
    shotImg,
    shotCrop,
    shotEdit,
    shotClip,
    shotFrame,
    clip,
    clipGet,
    clipBatch,
    copy,
    upload,
    paste,
    apps,
    appIcon,
    windowsRail,
    open,
    displays,
    displaysMain,
    vol,
    power,
    macMediaList,
    macMediaImg,
    macMediaDeliver,
    macFilesList,
    macFilesFolders,
    macFilesThumb,
    macFilesDeliver,
    sensoryConfig,
    shield,
    eyedropper,
    presenterNotes,
    windowPeek,
    mixer,
    speaker,
};

// One row: the methods it serves (the second may be empty) and its exact path.
struct ApiRouteRow {
    std::array<std::string_view, 2> methods;
    std::string_view path;
    ApiRoute route;

    constexpr bool serves(std::string_view method) const {
        return !method.empty() && (methods[0] == method || methods[1] == method);
    }
};

// The one path of the API that has no constant in the kit.
inline constexpr std::string_view clipBatchRoutePath = "/api/v2/clip/batch";

// The routes the router serves, in matching order. The camera stream, streamed uploads and raw
// downloads are served by the HTTP engine before routing (see preRoutingRows), so the camera stream
// and the raw download have no row here.
inline constexpr std::array<ApiRouteRow, 41> apiRouteTable = {{
    {{"GET", ""}, CVConstants::Route::ping, ApiRoute::ping},
    {{"GET", ""}, CVConstants::Route::status, ApiRoute::status},
    {{"POST", ""}, CVConstants::Route::pair, ApiRoute::pair},
    {{"GET", ""}, CVConstants::Route::devices, ApiRoute::devices},
    {{"POST", ""}, CVConstants::Route::devicesRemove, ApiRoute::devicesRemove},
    {{"GET", "POST"}, CVConstants::Route::cmd, ApiRoute::cmd},
    {{"GET", ""}, CVConstants::Route::ed, ApiRoute::ed},
    {{"GET", "POST"}, CVConstants::Route::shot, ApiRoute::shot},
    {{"GET", ""}, CVConstants::Route::shotImg, ApiRoute::shotImg},
    {{"POST", ""}, CVConstants::Route::shotCrop, ApiRoute::shotCrop},
    {{"POST", ""}, CVConstants::Route::shotEdit, ApiRoute::shotEdit},
    {{"POST", ""}, CVConstants::Route::shotClip, ApiRoute::shotClip},
    {{"POST", ""}, CVConstants::Route::shotFrame, ApiRoute::shotFrame},
    {{"GET", ""}, CVConstants::Route::clip, ApiRoute::clip},
    {{"GET", ""}, CVConstants::Route::clipGet, ApiRoute::clipGet},
    {{"POST", ""}, clipBatchRoutePath, ApiRoute::clipBatch},
    {{"GET", "POST"}, CVConstants::Route::copy, ApiRoute::copy},
    {{"POST", ""}, CVConstants::Route::upload, ApiRoute::upload},
    {{"POST", "GET"}, CVConstants::Route::paste, ApiRoute::paste},
    {{"GET", ""}, CVConstants::Route::apps, ApiRoute::apps},
    {{"GET", ""}, CVConstants::Route::appIcon, ApiRoute::appIcon},
    {{"GET", ""}, CVConstants::Route::windowsRail, ApiRoute::windowsRail},
    {{"GET", "POST"}, CVConstants::Route::open, ApiRoute::open},
    {{"GET", ""}, CVConstants::Route::displays, ApiRoute::displays},
    {{"POST", ""}, CVConstants::Route::displaysMain, ApiRoute::displaysMain},
    {{"GET", "POST"}, CVConstants::Route::vol, ApiRoute::vol},
    {{"GET", "POST"}, CVConstants::Route::power, ApiRoute::power},
    {{"GET", ""}, CVConstants::Route::macMediaList, ApiRoute::macMediaList},
    {{"GET", ""}, CVConstants::Route::macMediaImg, ApiRoute::macMediaImg},
    {{"POST", ""}, CVConstants::Route::macMediaDeliver, ApiRoute::macMediaDeliver},
    {{"GET", ""}, CVConstants::Route::macFilesList, ApiRoute::macFilesList},
    {{"GET", ""}, CVConstants::Route::macFilesFolders, ApiRoute::macFilesFolders},
    {{"GET", ""}, CVConstants::Route::macFilesThumb, ApiRoute::macFilesThumb},
    {{"POST", ""}, CVConstants::Route::macFilesDeliver, ApiRoute::macFilesDeliver},
    {{"POST", ""}, CVConstants::Route::sensoryConfig, ApiRoute::sensoryConfig},
    {{"POST", ""}, CVConstants::Route::shield, ApiRoute::shield},
    {{"POST", ""}, CVConstants::Route::eyedropper, ApiRoute::eyedropper},
    {{"GET", ""}, CVConstants::Route::presenterNotes, ApiRoute::presenterNotes},
    {{"POST", ""}, CVConstants::Route::windowPeek, ApiRoute::windowPeek},
    {{"GET", "POST"}, CVConstants::Route::mixer, ApiRoute::mixer},
    {{"GET", "POST"}, CVConstants::Route::speaker, ApiRoute::speaker},
}};

// The first row that serves the method (exactly, as the engine upper-cased it) at exactly this path.
constexpr std::optional<ApiRoute> matchApiRoute(std::string_view method, std::string_view path) {
    for (const ApiRouteRow& row : apiRouteTable) {
        if (row.serves(method) && row.path == path) return row.route;
    }
    return std::nullopt;
}

// A row's handler: it gets the request on the row's executor (on the network queue when the row has
// none) and answers through the responder, at once or later from any thread.
using RouteHandler = std::function<void(HttpRouteRequest request, HttpResponder responder)>;
// Runs work in the background, in whatever order and on whatever thread it keeps.
using WorkExecutor = std::function<void(std::function<void()> work)>;

// The part of the HTTP engine that answers a request before it reaches the router.
enum class PreRoutingHandler : uint8_t {
    none,
    // A POST to the upload path whose body is not multipart form data: written to the upload folder
    // as it streams in (multipart bodies are routed to the upload row).
    streamedUpload,
    // A GET of a document's bytes, streamed from the file.
    rawDownload,
    // The camera's stream: the connection is handed to the camera once upgraded. Without a camera
    // the request is routed, and answered as a path without a row.
    cameraStream,
};

// One row of the table the router serves: the methods (the second may be empty) and the exact path,
// the handler that answers them and the executor it runs on. A row without an executor runs its
// handler on the network queue: such a handler only hands its work on. A row the HTTP engine answers
// before routing names that part instead of a handler.
struct RouteRow {
    std::array<std::string_view, 2> methods;
    std::string_view path;
    RouteHandler handler;
    WorkExecutor executor;
    PreRoutingHandler beforeRouting = PreRoutingHandler::none;

    bool serves(std::string_view method) const {
        return !method.empty() && (methods[0] == method || methods[1] == method);
    }
};
using RouteRows = std::vector<RouteRow>;

// The row of `route`, with its methods and path from apiRouteTable.
RouteRow routeRow(ApiRoute route, RouteHandler handler, WorkExecutor executor);
// The rows the HTTP engine answers before routing.
RouteRows preRoutingRows();
// The handler run on `executor` (when given) instead of the caller's thread; the request and its
// responder travel together.
RouteHandler onExecutor(RouteHandler handler, WorkExecutor executor);

// The screenshot path and everything below it, closed while remote screenshots are off.
bool isScreenshotPath(std::string_view path);
// The Mac files, files and Mac media paths and everything below them, closed while remote file
// browsing is off.
bool isFileBrowsingPath(std::string_view path);

}  // namespace tavlin
