#include "TavlinMac/api/route_replies.h"

#include <utility>

#include "kit/models_pairing.h"

namespace tavlin {

HTTPResponse errorReply(int status, std::string error) {
    return jsonResponse(status, SimpleStatusResponse{false, std::nullopt, std::move(error)});
}

HTTPResponse messageReply(std::string message) {
    return jsonResponse(200, SimpleStatusResponse{true, std::move(message), std::nullopt});
}

HTTPResponse unavailableReply() {
    return errorReply(500, std::string(routeUnavailableError));
}

HTTPResponse pastedReply(std::string message, bool posted) {
    return jsonResponse(200, SimpleStatusResponse{posted, std::move(message),
                                                  posted ? std::nullopt
                                                         : std::optional<std::string>(routeUnavailableError)});
}

}  // namespace tavlin
