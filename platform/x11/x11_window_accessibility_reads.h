#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/x11_client_scan.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_accessibility_ids.h"

namespace tavlin::x11::ax {

// The atoms of the window level beyond those the window list reads.
struct LevelAtoms {
    enum Name {
        allowedActions,
        actionMove,
        actionResize,
        actionMinimize,
        actionFullScreen,
        actionMaximizeHorz,
        actionMaximizeVert,
        actionClose,
        stateFullScreen,
        stateMaximizedVert,
        stateMaximizedHorz,
        moveResizeWindow,
        closeWindow,
        clientList,
        count
    };
    Atom atoms[count] = {};
    Atom operator[](Name name) const { return atoms[name]; }

    void intern(::Display* display);
};

// What the window level reads of one window, asked in one batch: its owner always, the rest as
// `facts` asks. Each call reads afresh; only a write of a window's frame may use what earlier reads
// found (see WindowMemory::recall).
enum Fact : unsigned {
    kindFact = 1 << 0,     // kind and transient-for
    frameFact = 1 << 1,    // outer frame
    statesFact = 1 << 2,   // _NET_WM_STATE
    titleFact = 1 << 3,    // title
    actionsFact = 1 << 4,  // allowed actions and size hints
    activeFact = 1 << 5,   // the active window
};
struct WindowFacts {
    int32_t owner = 0;
    WindowKind kind = WindowKind::normal;
    bool transient = false;
    std::optional<OuterFrame> frame;
    std::vector<unsigned long> states;
    std::string title;
    // Absent when the window manager does not say, which allows everything.
    std::optional<std::vector<unsigned long>> allowed;
    bool fixedSize = false;
    std::optional<::Window> active;
};

// The facts a window attribute is answered from, beside the owner.
unsigned factsFor(const std::string& name);

bool contains(const std::vector<unsigned long>& list, Atom atom);
bool allows(const WindowFacts& facts, Atom action);
bool isDialog(const WindowFacts& facts);

// The owner of a window on any connection; absent when it names none.
std::optional<int32_t> ownerOf(::Display* display, ::Window window, const EwmhAtoms& atoms);
// The active window, from a read of the root's _NET_ACTIVE_WINDOW.
std::optional<::Window> activeOf(const std::optional<PropertyValue>& value);

// A process's windows as accessibility lists them, front to back, with what choosing among them
// takes.
struct ProcessWindow {
    ::Window window = 0;
    bool onCurrentDesktop = true;
    bool hidden = false;
};
struct ProcessWindows {
    std::vector<ProcessWindow> windows;
    std::optional<::Window> active;
};
// The process's windows on the current desktop, front to back; with `anyDesktop`, those on the
// other desktops too.
std::vector<::Window> windowsOf(const ProcessWindows& process, bool anyDesktop = false);
// The active window when it is the process's, else its frontmost window that is not minimised.
std::optional<::Window> mainWindowOf(const ProcessWindows& process);

// The window level's reads on its connection, each made in one batch with the connection's lock held.
class WindowReads {
  public:
    // Interns the atoms; with the connection's lock held.
    explicit WindowReads(Connection& connection);

    Connection& connection() const { return connection_; }
    ::Display* display() const { return connection_.display(); }
    ::Window root() const { return connection_.root(); }
    const EwmhAtoms& atoms() const { return atoms_; }
    const LevelAtoms& level() const { return level_; }

    bool windowManagerRunning() const;
    WindowFacts read(::Window window, unsigned facts) const;
    std::optional<int32_t> ownerOf(::Window window) const;
    // Whether the window still belongs to the process its element names: ids of windows that went
    // away may come back for others.
    bool owns(int32_t pid, ::Window window) const { return ownerOf(window) == pid; }
    std::vector<unsigned long> states(::Window window) const { return read(window, statesFact).states; }
    bool hasState(::Window window, Atom state) const { return contains(states(window), state); }
    std::optional<::Window> activeWindow() const;
    std::optional<OuterFrame> outerFrame(::Window window) const;

    // Read in three passes: the root's lists, every window's owner, then the process's windows.
    ProcessWindows processWindows(int32_t pid) const;
    // The frontmost listed window on the current desktop, not minimised, whose outer frame holds a
    // point in root coordinates, with its owner: by the window manager's stacking order.
    struct FrontWindow {
        int32_t pid = 0;
        ::Window window = 0;
        OuterFrame frame;
    };
    std::optional<FrontWindow> frontWindowAt(Point rootPoint) const;
    std::optional<::Window> mainWindowOf(int32_t pid) const { return ax::mainWindowOf(processWindows(pid)); }
    // The window that activating the process brings up: its main window, else a minimised one, else
    // its frontmost window on another desktop.
    std::optional<::Window> windowToActivate(int32_t pid) const;

    bool canMove(const WindowFacts& facts) const;
    bool canResize(const WindowFacts& facts) const;
    bool hasButton(const WindowFacts& facts, Button button) const;

  private:
    Ticket askActive(RequestBatch& batch) const;

    Connection& connection_;
    EwmhAtoms atoms_;
    LevelAtoms level_;
};

}  // namespace tavlin::x11::ax
