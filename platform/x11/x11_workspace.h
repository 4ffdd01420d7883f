#pragma once

#include <memory>

#include "platform/workspace.h"

namespace tavlin {

// The front application of an X session with an EWMH window manager: the owner of
// _NET_ACTIVE_WINDOW. Its identifier is the desktop-file id (without ".desktop") that the window
// names (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE) or that an installed desktop file claims for
// its WM_CLASS; else the WM_CLASS class. Its name is the desktop file's Name, else that class; its
// pid is _NET_WM_PID (0 when the window does not say).
class X11Workspace final : public Workspace {
  public:
    X11Workspace();
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    bool available() const override;
    std::optional<RunningApplication> frontmostApplication() override;

    // Launching applications: the desktop file's command, started without a shell.
    std::optional<std::string> launchApplication(const std::filesystem::path& desktopFile) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
