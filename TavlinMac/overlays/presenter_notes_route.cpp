#include "TavlinMac/overlays/presenter_notes_route.h"

#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/services/stage_presenter_service.h"

namespace tavlin {

HTTPResponse handlePresenterNotes(const InlineRouteContext& context) {
    return jsonResponse(
        200, context.presenter ? context.presenter->notesSnapshot() : StagePresenterService::inactiveNotes());
}

RouteRows presenterNotesRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor) {
    return {
        routeRow(ApiRoute::presenterNotes, withContext(context, answering(handlePresenterNotes)), executor)};
}

}  // namespace tavlin
