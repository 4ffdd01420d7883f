#pragma once

#include <memory>

#include "platform/workspace.h"

namespace tavlin {

class MainThreadDispatcher;

// The applications of an X session with an EWMH window manager. The front application owns
// _NET_ACTIVE_WINDOW; the running ones are the processes (_NET_WM_PID) owning managed windows, regular
// when one of them is a normal or dialog window. An application's identifier is the desktop-file id
// (without ".desktop") that its window names (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE) or that
// an installed desktop file claims for its WM_CLASS, else the WM_CLASS class; its name is the desktop
// file's Name, else that class. Windows that name no process have pid 0 and run no application.
// Changes of the active window and of the current desktop are reported on `mainThread` (the installed
// main-thread dispatcher when none is given).
class X11Workspace final : public Workspace {
  public:
    explicit X11Workspace(std::shared_ptr<MainThreadDispatcher> mainThread = nullptr);
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    bool available() const override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override;
    // Asks the window manager with _NET_ACTIVE_WINDOW as a pager would (source 2), which also
    // unminimises the window.
    bool activate(int32_t pid) override;
    ObserverID addActivationObserver(ChangeCallback callback) override;
    ObserverID addSpaceChangeObserver(ChangeCallback callback) override;
    ObserverID addStackingObserver(ChangeCallback callback) override;
    void removeObserver(ObserverID id) override;

    // Launching applications: the desktop file's command, started without a shell.
    std::optional<std::string> launchApplication(const std::filesystem::path& desktopFile) override;
    // xdg-open, started without a shell.
    std::optional<std::string> openLocation(const std::filesystem::path& location) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
