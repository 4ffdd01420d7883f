#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/api/api_router.h"

namespace tavlin {

class AppCatalogService;

// The application a request to the open route names: the query's "a", "app" or "bundle_id" (the
// first present), else from a JSON object body "a", "app", "bundle_id" or "path" (the first that is
// a string), else its "argument". Absent when nothing non-empty is named.
std::optional<std::string> openRouteIdentifier(const HttpRouteRequest& request);

// The open route: launches through the catalogue on `executor` (the router's pool in the program)
// and answers {"ok":…,"error":…}; 400 "missing app" when the request names nothing.
ApiRouter::RouteHandler makeOpenAppRoute(std::shared_ptr<AppCatalogService> catalog,
                                         ApiRouter::WorkExecutor executor);

// Its row: the handler answers a request that names nothing at once, on the network queue, and hands
// the launch to `executor`.
RouteRows openAppRouteRows(std::shared_ptr<AppCatalogService> catalog, WorkExecutor executor);

}  // namespace tavlin
