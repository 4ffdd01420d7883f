#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tavlin {

class Clock;
class ClipboardService;
class MacMediaService;
class ScreenCaptureService;
class SelectionFrameOverlay;
enum class RemoteSensitiveActivityKind : uint8_t;
enum class ScreenCapturePreference : uint8_t;

// What the screenshot, clipboard, copy and upload routes call; one record for the group, which shares
// one work queue. The group puts the stand-ins in place of a missing clipboard or capture service
// (every read finds nothing, every write and capture fails), so the handlers find both.
struct SharingContext {
    std::shared_ptr<ClipboardService> clipboard;
    std::shared_ptr<ScreenCaptureService> capture;
    // None: the frame route answers "unavailable" and the other routes have nothing to hide.
    std::shared_ptr<SelectionFrameOverlay> selectionFrame;
    std::shared_ptr<MacMediaService> macMedia;
    std::filesystem::path uploadDirectory;
    // The pauses before a capture and before a paste keystroke; the system clock when empty.
    std::shared_ptr<Clock> clock;

    // The server's settings, read at every request; none: allowed, and the automatic capture.
    std::function<bool()> allowRemoteScreenshots;
    std::function<bool()> allowRemoteFileBrowsing;
    std::function<ScreenCapturePreference()> capturePreference;
    std::function<void(RemoteSensitiveActivityKind)> notifySensitiveActivity;

    // A key combination ("cmd+v") on the input engine's key lane: queued, or posted before returning.
    // None: nothing is pressed.
    std::function<void(const std::string& spec, int repeatCount)> keyCombo;
    std::function<void(const std::string& spec, int repeatCount)> keyComboSync;
    // Runs a task on the main thread and returns at once; when empty the task runs on the caller's
    // thread.
    std::function<void(std::function<void()>)> mainActor;
};

}  // namespace tavlin
