#include "TavlinMac/transport/http/http_router.h"

#include "base/logger.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("http");
    return logger;
}

}  // namespace

HttpResponder& HttpResponder::operator=(HttpResponder&& other) noexcept {
    if (this != &other) {
        if (deliver_) respond(refusalResponse(500, "internal error"));
        deliver_ = std::move(other.deliver_);
        other.deliver_ = nullptr;
    }
    return *this;
}

HttpResponder::~HttpResponder() {
    if (deliver_) {
        log().error("a routed request was dropped without an answer");
        respond(refusalResponse(500, "internal error"));
    }
}

void HttpResponder::respond(HTTPResponse response) {
    if (!deliver_) return;
    Deliver deliver = std::move(deliver_);
    deliver_ = nullptr;
    deliver(std::move(response));
}

void SyncHttpRouter::routeRequest(HttpRouteRequest request, HttpResponder responder) {
    try {
        responder.respond(handle(request));
    } catch (const std::exception& e) {
        log().error(std::string("route handler failed: ") + e.what());
        responder.respond(refusalResponse(500, "internal error"));
    } catch (...) {
        responder.respond(refusalResponse(500, "internal error"));
    }
}

}  // namespace tavlin
