#pragma once

#include <memory>
#include <vector>

#include "TavlinMac/api/route_table.h"
#include "TavlinMac/probes/inline_route_context.h"
#include "kit/models_apps.h"

namespace tavlin {

struct CatalogAppEntry;

// GET "/api/v2/apps": the catalogue's applications.
HTTPResponse handleAppsList(const InlineRouteContext& context);
// GET "/api/v2/appicon": an application's icon as PNG, by bundle id ("bid") or file ("a").
HTTPResponse handleAppIcon(const InlineRouteContext& context, const HttpRouteRequest& request);

// The catalogue entries as the phone lists them, in order.
std::vector<AppInfo> appInfoRows(const std::vector<CatalogAppEntry>& entries);

// The rows of the list and the icon.
RouteRows appCatalogueRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor);

}  // namespace tavlin
