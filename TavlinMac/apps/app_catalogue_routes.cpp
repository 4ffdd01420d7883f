#include "TavlinMac/apps/app_catalogue_routes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "TavlinMac/api/query_numbers.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/services/app_catalog_service.h"
#include "TavlinMac/transport/server/input_bounds.h"

namespace tavlin {

namespace {

constexpr int defaultIconSize = 96;

}  // namespace

std::vector<AppInfo> appInfoRows(const std::vector<CatalogAppEntry>& entries) {
    std::vector<AppInfo> rows;
    rows.reserve(entries.size());
    for (const CatalogAppEntry& entry : entries) {
        rows.push_back({entry.name, entry.bundleID.value_or(""), entry.path,
                        std::filesystem::path(entry.path).filename().string()});
    }
    return rows;
}

HTTPResponse handleAppsList(const InlineRouteContext& context) {
    AppsListResponse reply;
    reply.ok = true;
    reply.apps = appInfoRows(context.catalogOrStandIn()->listApps());
    return jsonResponse(200, reply);
}

HTTPResponse handleAppIcon(const InlineRouteContext& context, const HttpRouteRequest& request) {
    const std::string bundleID(queryValue(request, "bid").value_or(""));
    const std::string appFile(queryValue(request, "a").value_or(""));
    // Held to the sizes the catalogue draws.
    const InputRange sizes = InputBounds::iconPixels;
    const int size = static_cast<int>(clampedQueryInteger(
        request, "size", defaultIconSize, static_cast<int64_t>(sizes.lo), static_cast<int64_t>(sizes.hi)));
    std::optional<std::vector<uint8_t>> png = context.catalogOrStandIn()->iconPNG(bundleID, appFile, size);
    if (!png) return errorReply(404, "icon not found");
    return {200, "OK", "image/png", std::move(*png), {{"Cache-Control", "private, max-age=300"}}, false};
}

RouteRows appCatalogueRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor) {
    return {routeRow(ApiRoute::apps, withContext(context, answering(handleAppsList)), executor),
            routeRow(ApiRoute::appIcon, withContext(context, answering(handleAppIcon)), executor)};
}

}  // namespace tavlin
