#pragma once

#include <optional>

#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/transport/http/http_router.h"
#include "kit/json_error.h"
#include "kit/json_model.h"

namespace tavlin {

// The request's body as the model, or nothing when it does not decode.
template <class Model>
std::optional<Model> decodedBody(const HttpRouteRequest& request) {
    try {
        return decodeJSON<Model>(bodyText(request.body));
    } catch (const JSONModelError&) {
        return std::nullopt;
    }
}

}  // namespace tavlin
