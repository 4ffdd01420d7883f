#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace tavlin {

class AppCatalogService;
class ClipboardService;
class Clock;
class FrontAppMonitor;
class InjectionEngine;
class MacFileService;
class MacMediaService;
class StagePresenterService;
enum class RemoteSensitiveActivityKind : uint8_t;

// What the editable-field probe, paste, application list and icon, window rail, presenter notes and
// the picture and document catalogue routes call: the routes that read through the input engine and
// the catalogues, which share their work queues. An empty service is a stand-in that finds nothing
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
    void notify(RemoteSensitiveActivityKind kind) const;
};

}  // namespace tavlin
