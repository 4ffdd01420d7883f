#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/workspace.h"
#include "platform/x11/x11_property_batch.h"

namespace tavlin {
class DesktopFileIndex;
class DesktopFileIndexCache;
}

namespace tavlin::x11 {

// The EWMH and ICCCM atoms the window backends read, interned in one round trip.
struct EwmhAtoms {
    enum Name {
        supportingWMCheck,
        clientListStacking,
        activeWindow,
        currentDesktop,
        numberOfDesktops,
        showingDesktop,
        workarea,
        wmPID,
        wmName,
        utf8String,
        wmWindowOpacity,
        wmWindowType,
        wmState,
        wmDesktop,
        frameExtents,
        gtkApplicationID,
        kdeDesktopFile,
        stateHidden,
        stateAbove,
        typeNormal,
        typeDialog,
        typeDesktop,
        typeDock,
        typeUtility,
        typeToolbar,
        typeMenu,
        typeSplash,
        typeNotification,
        typeTooltip,
        typePopupMenu,
        typeDropdownMenu,
        typeCombo,
        typeDnd,
        count
    };
    Atom atoms[count] = {};
    Atom operator[](Name name) const { return atoms[name]; }

    void intern(::Display* display);
};

// What a window's type makes of it. Untyped windows count as normal.
enum class WindowKind { normal, dialog, desktop, dock, floating, popup, notification };

// The identity of the application behind a window, as the window names it.
struct WindowIdentity {
    int32_t pid = 0;        // _NET_WM_PID, 0 when absent or out of range
    std::string className;  // WM_CLASS class
    std::string hintedID;   // a desktop-file id the window names, without ".desktop"
};

// One managed window, read in full.
struct ClientRecord {
    ::Window window = 0;
    WindowIdentity identity;
    std::string title;
    double alpha = 1;
    WindowKind kind = WindowKind::normal;
    bool hidden = false;
    bool keepAbove = false;
    std::optional<unsigned long> desktop;  // absent when unset; 0xFFFFFFFF means every desktop
    bool mapped = false;
    Rect rootFrame;  // the outer frame in root coordinates
};

// Whether an EWMH window manager runs: the root's _NET_SUPPORTING_WM_CHECK names a window that names
// itself the same way.
bool windowManagerRunning(::Display* display, ::Window root, const EwmhAtoms& atoms);

// The managed windows, front to back; at most a few thousand.
std::vector<::Window> stackingFrontToBack(::Display* display, ::Window root, const EwmhAtoms& atoms);

// A client's outer frame: its geometry in root coordinates grown by its border and _NET_FRAME_EXTENTS,
// with the parts it is made of.
struct OuterFrame {
    Rect rootFrame;
    double left = 0, right = 0, top = 0, bottom = 0;  // the decorations' extents
    double border = 0;                                // the client's own border width
    bool mapped = false;
};

// Absent when the window is gone.
std::optional<OuterFrame> readOuterFrame(::Display* display, ::Window root, ::Window window,
                                        const EwmhAtoms& atoms);

WindowIdentity readIdentity(::Display* display, ::Window window, const EwmhAtoms& atoms);
WindowKind readKind(::Display* display, ::Window window, const EwmhAtoms& atoms);
// Absent when the window is gone.
std::optional<ClientRecord> readClient(::Display* display, ::Window root, ::Window window,
                                       const EwmhAtoms& atoms);
// The windows still there, in the order given, read in one pass.
std::vector<ClientRecord> readClients(::Display* display, ::Window root, const std::vector<::Window>& windows,
                                      const EwmhAtoms& atoms);

// The same reads in two halves: asked in a batch, then taken once the batch's replies are in, so that
// the reads of many windows share one round trip. The readers above are these on a batch of their own.
using Ticket = RequestBatch::Ticket;

struct FrameAsk {
    Ticket attributes, geometry, translation, extents;
};
FrameAsk askOuterFrame(RequestBatch& batch, ::Window root, ::Window window, const EwmhAtoms& atoms);
std::optional<OuterFrame> takeOuterFrame(RequestBatch& batch, const FrameAsk& ask);

// The managed windows, front to back.
Ticket askStacking(RequestBatch& batch, ::Window root, const EwmhAtoms& atoms);
std::vector<::Window> takeStacking(RequestBatch& batch, Ticket ticket);

// _NET_WM_PID; 0 when absent or out of range.
Ticket askPID(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms);
int32_t takePID(RequestBatch& batch, Ticket ticket);

struct IdentityAsk {
    Ticket pid, windowClass, gtkID, kdeFile;
};
IdentityAsk askIdentity(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms);
WindowIdentity takeIdentity(RequestBatch& batch, const IdentityAsk& ask);

Ticket askKind(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms);
WindowKind takeKind(RequestBatch& batch, Ticket ticket, const EwmhAtoms& atoms);

// _NET_WM_NAME, else WM_NAME; empty when neither is set.
struct TitleAsk {
    Ticket name, legacyName;
};
TitleAsk askTitle(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms);
std::string takeTitle(RequestBatch& batch, const TitleAsk& ask);

// The _NET_WM_STATE atoms.
Ticket askStates(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms);
std::vector<unsigned long> takeStates(RequestBatch& batch, Ticket ticket);

// _NET_WM_DESKTOP; absent when unset.
Ticket askDesktop(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms);
std::optional<unsigned long> takeDesktop(RequestBatch& batch, Ticket ticket);

struct ClientAsk {
    ::Window window = 0;
    FrameAsk frame;
    IdentityAsk identity;
    TitleAsk title;
    Ticket opacity, kind, states, desktop;
};
ClientAsk askClient(RequestBatch& batch, ::Window root, ::Window window, const EwmhAtoms& atoms);
std::optional<ClientRecord> takeClient(RequestBatch& batch, const ClientAsk& ask, const EwmhAtoms& atoms);

// Asks the window manager to show the desktop `window` is on when another one is showing: a window
// manager may refuse to activate a window on a desktop that is not shown. Requests sent after it on
// the same connection see the switch. True when a switch was asked.
bool showDesktopOf(::Display* display, ::Window root, ::Window window, const EwmhAtoms& atoms);

// Whether applications of this kind of window are ones the user works in.
inline bool isRegularKind(WindowKind kind) {
    return kind == WindowKind::normal || kind == WindowKind::dialog;
}

// Names applications from their windows' identities through the installed desktop files, whose index
// it shares with the other readers of the same folders. Any thread.
class ApplicationNamer {
  public:
    ApplicationNamer();
    ~ApplicationNamer();

    // The identifier is the hinted desktop-file id, else the id of the desktop file that claims the
    // class, else the class; the name is that desktop file's Name, else the class.
    RunningApplication name(const WindowIdentity& identity);

  private:
    std::shared_ptr<const DesktopFileIndex> index();

    std::mutex mutex_;
    std::shared_ptr<DesktopFileIndexCache> cache_;
};

}  // namespace tavlin::x11
