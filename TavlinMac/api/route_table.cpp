#include "TavlinMac/api/route_table.h"

#include <memory>
#include <utility>

namespace tavlin {

namespace {

// The path itself or anything below it; "/api/v2/shots" is not below "/api/v2/shot".
bool isAtOrBelow(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

RouteRow routeRow(ApiRoute route, RouteHandler handler, WorkExecutor executor) {
    for (const ApiRouteRow& row : apiRouteTable) {
        if (row.route == route) return {row.methods, row.path, std::move(handler), std::move(executor)};
    }
    return {{"", ""}, "", std::move(handler), std::move(executor)};
}

RouteRows preRoutingRows() {
    return {
        {{"POST", ""}, CVConstants::Route::upload, nullptr, nullptr, PreRoutingHandler::streamedUpload},
        {{"GET", ""}, CVConstants::Route::macFilesRaw, nullptr, nullptr, PreRoutingHandler::rawDownload},
        {{"POST", ""}, CVConstants::Route::camStream, nullptr, nullptr, PreRoutingHandler::cameraStream},
    };
}

RouteHandler onExecutor(RouteHandler handler, WorkExecutor executor) {
    if (!executor) return handler;
    return [handler = std::move(handler), executor = std::move(executor)](HttpRouteRequest request,
                                                                          HttpResponder responder) {
        // Work queues take copyable tasks: the request and its answer channel travel together.
        auto pending = std::make_shared<std::pair<HttpRouteRequest, HttpResponder>>(std::move(request),
                                                                                    std::move(responder));
        executor([handler, pending] { handler(std::move(pending->first), std::move(pending->second)); });
    };
}

bool isScreenshotPath(std::string_view path) {
    return isAtOrBelow(path, CVConstants::Route::shot);
}

bool isFileBrowsingPath(std::string_view path) {
    return isAtOrBelow(path, "/api/v2/macfiles") || isAtOrBelow(path, "/api/v2/files") ||
           isAtOrBelow(path, "/api/v2/macmedia");
}

}  // namespace tavlin
