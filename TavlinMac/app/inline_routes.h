#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/clipboard/file_delivery.h"
#include "TavlinMac/services/engine_hooks.h"
#include "TavlinMac/transport/http/http_router.h"
#include "kit/models_apps.h"

namespace tavlin {

class AppCatalogService;
class ClipboardService;
class Clock;
class FrontAppMonitor;
class InjectionEngine;
class MacFileService;
class MacMediaService;
class NetworkServer;
class StagePresenterService;
enum class RemoteSensitiveActivityKind : uint8_t;
struct CatalogAppEntry;

// What the editable-field probe, paste, application list and icon, window rail, presenter notes and
// the picture and document catalogue routes call. An empty service is a stand-in that finds nothing
// and writes nothing; without an engine the routes that need it answer "unavailable".
struct InlineRouteContext {
    std::shared_ptr<InjectionEngine> engine;
    std::shared_ptr<FrontAppMonitor> frontApp;
    std::shared_ptr<AppCatalogService> catalog;
    std::shared_ptr<StagePresenterService> presenter;
    std::shared_ptr<ClipboardService> clipboard;
    std::shared_ptr<MacMediaService> media;
    std::shared_ptr<MacFileService> files;
    // Where the phone's uploads were stored; the paste route finds its files there.
    std::filesystem::path uploadDirectory;
    // The clock of the paste pauses; the engine's when empty.
    std::shared_ptr<Clock> clock;
    // Tells the user that a phone is reading the computer's files; nothing when empty.
    std::function<void(RemoteSensitiveActivityKind)> notifySensitiveActivity;

    // The services, stand-ins in place of the empty ones.
    std::shared_ptr<AppCatalogService> catalogOrStandIn() const;
    std::shared_ptr<ClipboardService> clipboardOrStandIn() const;
    std::shared_ptr<MacMediaService> mediaOrStandIn() const;
    std::shared_ptr<MacFileService> filesOrStandIn() const;
    // The pacing and keystrokes of file delivery, with a fresh look at the front application.
    FileDeliverySteps deliverySteps() const;
    void notify(RemoteSensitiveActivityKind kind) const;
};

// GET ed: whether text can be typed (or, with sel=1, is selected) under the pointer; answers once the
// engine has looked.
void handleEditableCheck(const InlineRouteContext& context, const HttpRouteRequest& request,
                         HttpResponder responder);
HTTPResponse handleAppsList(const InlineRouteContext& context);
HTTPResponse handleAppIcon(const InlineRouteContext& context, const HttpRouteRequest& request);
HTTPResponse handleWindowRail(const InlineRouteContext& context);
HTTPResponse handlePresenterNotes(const InlineRouteContext& context);

// The catalogue entries as the phone lists them, in order.
std::vector<AppInfo> appInfoRows(const std::vector<CatalogAppEntry>& entries);
// The rail rows with each window's place among the rail windows of its application (by bundle id, or
// by name when it has none): same_app_index counts from 1 when there are two or more, else it is 0.
std::vector<WindowRailEntry> windowRailEntries(const std::vector<RailWindowItem>& rows);

// The server's services and upload folder; the engine when it is the program's input engine.
std::shared_ptr<const InlineRouteContext> makeInlineRouteContext(
    const std::shared_ptr<NetworkServer>& server);

// Adds the routes of this file, of paste_route.h and of catalogue_routes.h. Requests are answered on
// `executor`, and paste and the deliver routes, which hold their request for their pauses, on
// `pasteExecutor` (queues of the routes' own when empty), never on the network queue.
void addInlineRoutes(ApiRouter::Services& services, std::shared_ptr<const InlineRouteContext> context,
                     ApiRouter::WorkExecutor executor = nullptr,
                     ApiRouter::WorkExecutor pasteExecutor = nullptr);

}  // namespace tavlin
