#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "TavlinMac/api/api_router.h"

namespace tavlin {

// A route of a group that shares one context: it gets the context, the request and its responder.
template <class Context>
using QueuedRouteBody = std::function<void(const Context&, HttpRouteRequest&, HttpResponder)>;

// A row's handler over the context its group shares.
template <class Context>
RouteHandler withContext(std::shared_ptr<const Context> context, QueuedRouteBody<Context> body) {
    return [context = std::move(context), body = std::move(body)](HttpRouteRequest request,
                                                                  HttpResponder responder) {
        body(*context, request, std::move(responder));
    };
}

// A route whose answer is ready when its handler returns.
template <class Context>
QueuedRouteBody<Context> answering(HTTPResponse (*handler)(const Context&, const HttpRouteRequest&)) {
    return [handler](const Context& context, HttpRouteRequest& request, HttpResponder responder) {
        responder.respond(handler(context, request));
    };
}

// The same for a route that reads nothing of the request.
template <class Context>
QueuedRouteBody<Context> answering(HTTPResponse (*handler)(const Context&)) {
    return [handler](const Context& context, HttpRouteRequest&, HttpResponder responder) {
        responder.respond(handler(context));
    };
}

}  // namespace tavlin
