#include "TavlinMac/app/sharing_context.h"

#include <utility>

#include "TavlinMac/clipboard/clipboard_routes.h"
#include "TavlinMac/clipboard/multipart_upload.h"
#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/screenshots/shot_routes.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/serial_queue.h"

namespace tavlin {

std::shared_ptr<const SharingContext> makeSharingContext(const std::shared_ptr<NetworkServer>& server) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<SharingContext>();
    context->clipboard = services.clipboardService;
    context->capture = services.screenCaptureService;
    context->selectionFrame = services.selectionFrameOverlay;
    context->macMedia = services.macMediaService;
    context->uploadDirectory = server->uploadDirectory();
    context->clock = services.clock;
    context->mainActor = services.mainActor;
    const std::weak_ptr<NetworkServer> weak = server;
    context->allowRemoteScreenshots = [weak] {
        const auto s = weak.lock();
        return s && s->allowRemoteScreenshots();
    };
    context->allowRemoteFileBrowsing = [weak] {
        const auto s = weak.lock();
        return s && s->allowRemoteFileBrowsing();
    };
    context->capturePreference = [weak] {
        const auto s = weak.lock();
        return s ? s->capturePreference() : ScreenCapturePreference::automatic;
    };
    context->notifySensitiveActivity = [weak](RemoteSensitiveActivityKind kind) {
        if (auto s = weak.lock()) s->notifySensitiveActivity(kind);
    };
    if (auto engine = std::dynamic_pointer_cast<InjectionEngine>(services.injectionEngine)) {
        const std::weak_ptr<InjectionEngine> weakEngine = engine;
        context->keyCombo = [weakEngine](const std::string& spec, int repeatCount) {
            if (auto e = weakEngine.lock()) e->keyCombo(spec, repeatCount);
        };
        context->keyComboSync = [weakEngine](const std::string& spec, int repeatCount) {
            if (auto e = weakEngine.lock()) e->keyComboSync(spec, repeatCount);
        };
    }
    return context;
}

namespace {

void runOnSharingQueue(std::function<void()> work) {
    static SerialQueue queue("com.oxenfold.tavlin.api.sharing");
    queue.async(std::move(work));
}

using Context = std::shared_ptr<const SharingContext>;
using AnsweringHandler = std::function<void(const Context&, HttpRouteRequest&, HttpResponder)>;

ApiRouter::RouteHandler onExecutor(Context context, ApiRouter::WorkExecutor executor,
                                   AnsweringHandler handler) {
    return [context, executor, handler](HttpRouteRequest request, HttpResponder responder) {
        auto pending = std::make_shared<std::pair<HttpRouteRequest, HttpResponder>>(std::move(request),
                                                                                    std::move(responder));
        executor(
            [context, handler, pending] { handler(context, pending->first, std::move(pending->second)); });
    };
}

template <class Handler>
ApiRouter::RouteHandler answering(Context context, ApiRouter::WorkExecutor executor, Handler handler) {
    return onExecutor(std::move(context), std::move(executor),
                      [handler](const Context& c, HttpRouteRequest& r, HttpResponder responder) {
                          responder.respond(handler(*c, r));
                      });
}

}  // namespace

void addSharingRoutes(ApiRouter::Services& services, std::shared_ptr<const SharingContext> context,
                      ApiRouter::WorkExecutor executor) {
    if (!executor) executor = runOnSharingQueue;
    // Missing services are their stand-ins, so every route answers its own failure.
    if (!context->clipboard || !context->capture) {
        auto complete = std::make_shared<SharingContext>(*context);
        if (!complete->clipboard) complete->clipboard = std::make_shared<ClipboardService>();
        if (!complete->capture) complete->capture = std::make_shared<ScreenCaptureService>();
        context = std::move(complete);
    }
    auto& handlers = services.handlers;
    handlers[ApiRoute::shot] =
        onExecutor(context, executor, [](const Context& c, HttpRouteRequest& r, HttpResponder responder) {
            handleShot(c, r, std::move(responder));
        });
    handlers[ApiRoute::shotImg] = answering(context, executor, handleShotImage);
    handlers[ApiRoute::shotCrop] = answering(context, executor, handleShotCrop);
    handlers[ApiRoute::shotEdit] = answering(context, executor, handleShotEdit);
    handlers[ApiRoute::shotClip] = answering(context, executor, handleShotClip);
    handlers[ApiRoute::shotFrame] =
        onExecutor(context, executor, [](const Context& c, HttpRouteRequest& r, HttpResponder responder) {
            handleShotFrame(*c, r, std::move(responder));
        });
    handlers[ApiRoute::clip] = answering(
        context, executor,
        [](const SharingContext& c, const HttpRouteRequest&) { return handleClipboardMetadata(c); });
    handlers[ApiRoute::clipGet] =
        answering(context, executor,
                  [](const SharingContext& c, const HttpRouteRequest&) { return handleClipboardGet(c); });
    handlers[ApiRoute::clipBatch] = answering(context, executor, handleClipboardBatch);
    handlers[ApiRoute::copy] = answering(context, executor, handleClipboardText);
    handlers[ApiRoute::upload] = answering(context, executor, handleUpload);
}

}  // namespace tavlin
