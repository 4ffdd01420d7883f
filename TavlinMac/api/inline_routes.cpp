#include "TavlinMac/api/inline_routes.h"

#include <algorithm>
#include <map>
#include <utility>

#include "TavlinMac/api/catalogue_routes.h"
#include "TavlinMac/api/paste_route.h"
#include "TavlinMac/api/query_numbers.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/transport/server/services/app_catalog_service.h"
#include "TavlinMac/transport/server/services/clipboard_service.h"
#include "TavlinMac/transport/server/services/front_app_monitor.h"
#include "TavlinMac/transport/server/services/mac_file_service.h"
#include "TavlinMac/transport/server/services/mac_media_service.h"
#include "TavlinMac/transport/server/services/stage_presenter_service.h"
#include "base/serial_queue.h"
#include "kit/models_status.h"

namespace tavlin {

namespace {

// The document catalogue of a host without one: it finds nothing.
class EmptyFileCatalogue final : public MacFileService {
  public:
    StreamRawFileResult openRawStream(const std::string&, int64_t) override {
        return {StreamRawFileResult::notFound{}};
    }
};

template <class Service, class StandIn = Service>
std::shared_ptr<Service> orStandIn(const std::shared_ptr<Service>& service) {
    if (service) return service;
    static const std::shared_ptr<Service> standIn = std::make_shared<StandIn>();
    return standIn;
}

constexpr int defaultIconSize = 96;

}  // namespace

std::shared_ptr<AppCatalogService> InlineRouteContext::catalogOrStandIn() const {
    return orStandIn(catalog);
}
std::shared_ptr<ClipboardService> InlineRouteContext::clipboardOrStandIn() const {
    return orStandIn(clipboard);
}
std::shared_ptr<MacMediaService> InlineRouteContext::mediaOrStandIn() const {
    return orStandIn(media);
}
std::shared_ptr<MacFileService> InlineRouteContext::filesOrStandIn() const {
    return orStandIn<MacFileService, EmptyFileCatalogue>(files);
}

FileDeliverySteps InlineRouteContext::deliverySteps() const {
    FileDeliverySteps steps;
    steps.clock = clock ? clock : engine->clock();
    steps.clipboard = clipboardOrStandIn();
    steps.pressPaste = [engine = engine] { return engine->paste(); };
    steps.frontIsFileManager = [engine = engine, catalog = catalogOrStandIn()] {
        const std::optional<RunningApplication> front = engine->workspace()->frontmostApplication();
        return front && isFileManagerID(front->identifier, catalog->fileManagerID());
    };
    return steps;
}

void InlineRouteContext::notify(RemoteSensitiveActivityKind kind) const {
    if (notifySensitiveActivity) notifySensitiveActivity(kind);
}

void handleEditableCheck(const InlineRouteContext& context, const HttpRouteRequest& request,
                         HttpResponder responder) {
    auto pending = std::make_shared<HttpResponder>(std::move(responder));
    const std::shared_ptr<FrontAppMonitor> frontApp = context.frontApp;
    const auto front = [frontApp] { return frontApp ? frontApp->currentSnapshot() : FrontAppSnapshot{}; };
    const auto bundleOf = [](const FrontAppSnapshot& app) {
        return app.bundleID.empty() ? std::nullopt : std::optional<std::string>(app.bundleID);
    };
    if (queryValue(request, "sel") == "1") {
        context.engine->hasSelectionAtCursor([pending, front, bundleOf](bool hasSelection) {
            const FrontAppSnapshot app = front();
            EditableCheckResponse reply;
            reply.ok = true;
            reply.editable = false;
            reply.hasSelection = hasSelection;
            reply.role = "sel";
            reply.pid = 0;
            reply.appName = app.name;
            reply.bundleID = bundleOf(app);
            pending->respond(jsonResponse(200, reply));
        });
        return;
    }
    const bool useCache = queryValue(request, "fresh") != "1";
    context.engine->editableAt(useCache, [pending, front, bundleOf](EditableCheckResult result) {
        // Over a password field nothing more is said about the application.
        const std::optional<FrontAppSnapshot> app = result.secure ? std::nullopt : std::optional(front());
        EditableCheckResponse reply;
        reply.ok = true;
        reply.editable = result.editable;
        reply.hasSelection = result.hasSelection;
        reply.role = result.role;
        reply.pid = result.pid;
        reply.appName = !result.appName.empty() ? result.appName : app ? app->name : std::string();
        if (app) reply.bundleID = bundleOf(*app);
        reply.secure = result.secure;
        pending->respond(jsonResponse(200, reply));
    });
}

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

std::vector<WindowRailEntry> windowRailEntries(const std::vector<RailWindowItem>& rows) {
    const auto key = [](const RailWindowItem& row) {
        return row.bundleID.empty() ? row.appName : row.bundleID;
    };
    std::map<std::string, int64_t> counts;
    for (const RailWindowItem& row : rows) ++counts[key(row)];
    std::map<std::string, int64_t> seen;
    std::vector<WindowRailEntry> entries;
    entries.reserve(rows.size());
    for (const RailWindowItem& row : rows) {
        const int64_t count = counts[key(row)];
        const int64_t index = count >= 2 ? ++seen[key(row)] : 0;
        entries.push_back({row.id, row.bundleID, row.appName, row.title, index, count});
    }
    return entries;
}

HTTPResponse handleWindowRail(const InlineRouteContext& context) {
    const WindowRailList rail = context.engine->hooks().windowRail->windowRailList();
    WindowRailResponse reply;
    reply.ok = true;
    reply.windows = windowRailEntries(rail.rows);
    reply.activeIndex = rail.activeIndex;
    reply.locked = rail.locked;
    return jsonResponse(200, reply);
}

HTTPResponse handlePresenterNotes(const InlineRouteContext& context) {
    return jsonResponse(
        200, context.presenter ? context.presenter->notesSnapshot() : StagePresenterService::inactiveNotes());
}

std::shared_ptr<const InlineRouteContext> makeInlineRouteContext(
    const std::shared_ptr<NetworkServer>& server) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<InlineRouteContext>();
    context->engine = std::dynamic_pointer_cast<InjectionEngine>(services.injectionEngine);
    context->frontApp = services.frontAppMonitor;
    context->catalog = services.appCatalogService;
    context->presenter = services.stagePresenterService;
    context->clipboard = services.clipboardService;
    context->media = services.macMediaService;
    context->files = services.macFileService;
    context->uploadDirectory = server->uploadDirectory();
    const std::weak_ptr<NetworkServer> weak = server;
    context->notifySensitiveActivity = [weak](RemoteSensitiveActivityKind kind) {
        if (auto s = weak.lock()) s->notifySensitiveActivity(kind);
    };
    return context;
}

namespace {

void runOnInlineQueue(std::function<void()> work) {
    static SerialQueue queue("com.oxenfold.tavlin.api.inline");
    queue.async(std::move(work));
}

void runOnPasteQueue(std::function<void()> work) {
    static SerialQueue queue("com.oxenfold.tavlin.api.paste");
    queue.async(std::move(work));
}

using InlineHandler = QueuedRouteBody<InlineRouteContext>;

InlineHandler answering(HTTPResponse (*handler)(const InlineRouteContext&)) {
    return [handler](const InlineRouteContext& c, const HttpRouteRequest&, HttpResponder responder) {
        responder.respond(handler(c));
    };
}

}  // namespace

void addInlineRoutes(ApiRouter::Services& services, std::shared_ptr<const InlineRouteContext> context,
                     ApiRouter::WorkExecutor executor, ApiRouter::WorkExecutor pasteExecutor) {
    if (!executor) executor = runOnInlineQueue;
    if (!pasteExecutor) pasteExecutor = runOnPasteQueue;
    auto& h = services.handlers;
    const auto add = [&](ApiRoute route, InlineHandler handler, const ApiRouter::WorkExecutor& on = {}) {
        h[route] = queuedRoute(context, on ? on : executor, std::move(handler));
    };
    if (context->engine) {
        add(ApiRoute::ed, handleEditableCheck);
        add(ApiRoute::paste, answering(handlePaste), pasteExecutor);
        add(ApiRoute::windowsRail, answering(handleWindowRail));
        add(ApiRoute::macMediaDeliver, answering(handleMacMediaDeliver), pasteExecutor);
        add(ApiRoute::macFilesDeliver, answering(handleMacFilesDeliver), pasteExecutor);
    }
    add(ApiRoute::apps, answering(handleAppsList));
    add(ApiRoute::appIcon, answering(handleAppIcon));
    add(ApiRoute::presenterNotes, answering(handlePresenterNotes));
    add(ApiRoute::macMediaList, answering(handleMacMediaList));
    add(ApiRoute::macMediaImg, answering(handleMacMediaImage));
    add(ApiRoute::macFilesList, answering(handleMacFilesList));
    add(ApiRoute::macFilesFolders, answering(handleMacFilesFolders));
    add(ApiRoute::macFilesThumb, handleMacFilesThumb);
}

}  // namespace tavlin
