#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// A running application as the workspace reports it.
struct RunningApplication {
    std::string identifier;  // the application identifier (a desktop-file id); empty when unknown
    std::string name;        // the name shown to the user; empty when unknown
    int32_t pid = 0;
    bool regular = true;  // it has a window the user works in (not only panels, docks, tool windows)

    bool operator==(const RunningApplication&) const = default;
};

// The applications of the desktop session.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // Whether the front application can be found at all.
    virtual bool available() const = 0;

    // The application in front (owning the focused window); absent when there is none or it
    // cannot be read.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    // Launching applications.
    // Starts the application a desktop file describes, as the session would from its menu but
    // with no files; none when it started, else the error text.
    virtual std::optional<std::string> launchApplication(const std::filesystem::path& desktopFile) {
        (void)desktopFile;
        return std::string("launching applications is not available");
    }
    // Shows a folder or file in the session's file browser (the plain open of a location); none when
    // it was handed over, else the error text.
    virtual std::optional<std::string> openLocation(const std::filesystem::path& location) {
        (void)location;
        return std::string("opening locations is not available");
    }

    // Running applications, activation and desktop changes. A workspace that cannot tell keeps these
    // defaults: no applications, nothing activated, no reports.
    using ObserverID = uint64_t;
    // Called on the main thread, with no lock of the service held.
    using ChangeCallback = std::function<void()>;

    // The processes owning windows of the session, once each, in the order of their frontmost window.
    virtual std::vector<RunningApplication> runningApplications() { return {}; }
    // Asks for the process's frontmost window to come to the front, out of minimised state; false when
    // it has none or the request could not be made.
    virtual bool activate(int32_t /*pid*/) { return false; }
    // Reports whenever the active window changes, and whenever the current desktop changes.
    virtual ObserverID addActivationObserver(ChangeCallback) { return 0; }
    virtual ObserverID addSpaceChangeObserver(ChangeCallback) { return 0; }
    // Reports, on the main thread, whenever a window may have come above others: a window mapped, or
    // the window manager restacking its windows. Overlays that must stay on top raise themselves again.
    virtual ObserverID addStackingObserver(ChangeCallback) { return 0; }
    // Unknown ids are ignored. After it returns the callback is not called again.
    virtual void removeObserver(ObserverID) {}
};

}  // namespace tavlin
