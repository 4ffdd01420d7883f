#pragma once

#include <memory>

#include "TavlinMac/api/route_table.h"
#include "TavlinMac/probes/inline_route_context.h"

namespace tavlin {

// GET "/api/v2/presenter/notes": the presenter's notes, or the inactive answer without a presenter.
HTTPResponse handlePresenterNotes(const InlineRouteContext& context);

RouteRows presenterNotesRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor);

}  // namespace tavlin
