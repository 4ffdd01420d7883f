#include "platform/x11/x11_window_accessibility_reads.h"

#include <algorithm>
#include <iterator>

#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tavlin::x11::ax {

namespace {

using A = EwmhAtoms;
using L = LevelAtoms;

constexpr unsigned long allDesktops = 0xFFFFFFFFul;
constexpr unsigned long maxListedAtoms = 32;
// WM_NORMAL_HINTS holds 18 items; clients of old ICCCM versions write the first 15.
constexpr long sizeHintsLongs = 18;
constexpr unsigned long oldSizeHintsItems = 15;

bool listedKind(WindowKind kind) {
    return isRegularKind(kind) || kind == WindowKind::floating;
}

// A missing property allows everything, and so does one of a type no window manager writes; an
// empty one allows nothing, as does a window that cannot be read.
std::optional<std::vector<unsigned long>> allowedOf(const std::optional<PropertyValue>& value) {
    if (!value) return std::vector<unsigned long>{};
    if (value->type != XA_ATOM) return std::nullopt;
    return listOf(value, XA_ATOM, maxListedAtoms);
}

// Fixed when the minimum and maximum sizes are both given and equal.
bool fixedSizeOf(const std::optional<PropertyValue>& value) {
    // flags, x, y, width, height, minimum width and height, maximum width and height, ...
    const auto hints = cardinalsOf(value, XA_WM_SIZE_HINTS, oldSizeHintsItems);
    if (!hints) return false;
    const auto& h = *hints;
    return (h[0] & PMinSize) && (h[0] & PMaxSize) && h[5] == h[7] && h[6] == h[8];
}

}  // namespace

void LevelAtoms::intern(::Display* display) {
    const char* names[] = {"_NET_WM_ALLOWED_ACTIONS",
                           "_NET_WM_ACTION_MOVE",
                           "_NET_WM_ACTION_RESIZE",
                           "_NET_WM_ACTION_MINIMIZE",
                           "_NET_WM_ACTION_FULLSCREEN",
                           "_NET_WM_ACTION_MAXIMIZE_HORZ",
                           "_NET_WM_ACTION_MAXIMIZE_VERT",
                           "_NET_WM_ACTION_CLOSE",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_MOVERESIZE_WINDOW",
                           "_NET_CLOSE_WINDOW",
                           "_NET_CLIENT_LIST"};
    static_assert(std::size(names) == count);
    XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
}

unsigned factsFor(const std::string& name) {
    if (name == "AXSubrole") return kindFact;
    if (name == "AXTitle") return titleFact;
    if (name == "AXPosition" || name == "AXSize") return frameFact;
    if (name == "AXMinimized" || name == "AXFullScreen") return statesFact;
    if (name == "AXFocused") return activeFact;
    if (buttonNamed(name)) return actionsFact;
    return 0;
}

bool contains(const std::vector<unsigned long>& list, Atom atom) {
    return std::find(list.begin(), list.end(), atom) != list.end();
}

bool allows(const WindowFacts& facts, Atom action) {
    return !facts.allowed || contains(*facts.allowed, action);
}

bool isDialog(const WindowFacts& facts) {
    return facts.kind == WindowKind::dialog || (facts.kind == WindowKind::normal && facts.transient);
}

std::optional<int32_t> ownerOf(::Display* display, ::Window window, const EwmhAtoms& atoms) {
    RequestBatch batch(display);
    const int32_t pid = takePID(batch, askPID(batch, window, atoms));
    if (pid == 0) return std::nullopt;
    return pid;
}

std::optional<::Window> activeOf(const std::optional<PropertyValue>& value) {
    const auto active = cardinalOf(value, XA_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    return ::Window(*active);
}

std::vector<::Window> windowsOf(const ProcessWindows& process, bool anyDesktop) {
    std::vector<::Window> result;
    for (const ProcessWindow& window : process.windows)
        if (anyDesktop || window.onCurrentDesktop) result.push_back(window.window);
    return result;
}

std::optional<::Window> mainWindowOf(const ProcessWindows& process) {
    for (const ProcessWindow& window : process.windows)
        if (window.onCurrentDesktop && process.active == window.window) return window.window;
    for (const ProcessWindow& window : process.windows)
        if (window.onCurrentDesktop && !window.hidden) return window.window;
    return std::nullopt;
}

WindowReads::WindowReads(Connection& connection) : connection_(connection) {
    atoms_.intern(display());
    level_.intern(display());
}

bool WindowReads::windowManagerRunning() const {
    return x11::windowManagerRunning(display(), root(), atoms_);
}

Ticket WindowReads::askActive(RequestBatch& batch) const {
    return batch.property(root(), atoms_[A::activeWindow], XA_WINDOW, 1);
}

WindowFacts WindowReads::read(::Window window, unsigned facts) const {
    RequestBatch batch(display());
    const Ticket owner = askPID(batch, window, atoms_);
    Ticket kind, transientFor, states, allowed, hints, active;
    FrameAsk frame;
    TitleAsk title;
    if (facts & kindFact) {
        kind = askKind(batch, window, atoms_);
        transientFor = batch.property(window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 1);
    }
    if (facts & frameFact) frame = askOuterFrame(batch, root(), window, atoms_);
    if (facts & statesFact) states = askStates(batch, window, atoms_);
    if (facts & titleFact) title = askTitle(batch, window, atoms_);
    if (facts & actionsFact) {
        allowed = batch.property(window, level_[L::allowedActions], XA_ATOM, maxListedAtoms);
        hints = batch.property(window, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, sizeHintsLongs);
    }
    if (facts & activeFact) active = askActive(batch);

    WindowFacts read;
    read.owner = takePID(batch, owner);
    if (facts & kindFact) {
        read.kind = takeKind(batch, kind, atoms_);
        read.transient = cardinalOf(batch.takeProperty(transientFor), XA_WINDOW).value_or(0) != 0;
    }
    if (facts & frameFact) read.frame = takeOuterFrame(batch, frame);
    if (facts & statesFact) read.states = takeStates(batch, states);
    if (facts & titleFact) read.title = takeTitle(batch, title);
    if (facts & actionsFact) {
        read.allowed = allowedOf(batch.takeProperty(allowed));
        read.fixedSize = fixedSizeOf(batch.takeProperty(hints));
    }
    if (facts & activeFact) read.active = activeOf(batch.takeProperty(active));
    return read;
}

std::optional<int32_t> WindowReads::ownerOf(::Window window) const {
    return ax::ownerOf(display(), window, atoms_);
}

std::optional<::Window> WindowReads::activeWindow() const {
    RequestBatch batch(display());
    return activeOf(batch.takeProperty(askActive(batch)));
}

std::optional<OuterFrame> WindowReads::outerFrame(::Window window) const {
    return readOuterFrame(display(), root(), window, atoms_);
}

ProcessWindows WindowReads::processWindows(int32_t pid) const {
    ProcessWindows result;
    std::vector<::Window> stacking;
    std::optional<unsigned long> current;
    {
        RequestBatch batch(display());
        const Ticket list = askStacking(batch, root(), atoms_);
        const Ticket desktop = batch.property(root(), atoms_[A::currentDesktop], XA_CARDINAL, 1);
        const Ticket active = askActive(batch);
        stacking = takeStacking(batch, list);
        current = cardinalOf(batch.takeProperty(desktop), XA_CARDINAL);
        result.active = activeOf(batch.takeProperty(active));
    }
    std::vector<::Window> owned;
    {
        RequestBatch batch(display());
        std::vector<std::pair<::Window, Ticket>> owners;
        owners.reserve(stacking.size());
        for (::Window window : stacking)
            if (window <= windowMask) owners.emplace_back(window, askPID(batch, window, atoms_));
        for (const auto& [window, ticket] : owners)
            if (takePID(batch, ticket) == pid) owned.push_back(window);
    }
    struct Asked {
        ::Window window;
        Ticket kind, desktop, states;
    };
    RequestBatch batch(display());
    std::vector<Asked> asked;
    asked.reserve(owned.size());
    for (::Window window : owned)
        asked.push_back({window, askKind(batch, window, atoms_), askDesktop(batch, window, atoms_),
                         askStates(batch, window, atoms_)});
    for (const Asked& a : asked) {
        if (!listedKind(takeKind(batch, a.kind, atoms_))) continue;
        const auto desktop = takeDesktop(batch, a.desktop);
        ProcessWindow window;
        window.window = a.window;
        window.onCurrentDesktop = !desktop || !current || *desktop == allDesktops || *desktop == *current;
        window.hidden = contains(takeStates(batch, a.states), atoms_[A::stateHidden]);
        result.windows.push_back(window);
    }
    return result;
}

std::optional<WindowReads::FrontWindow> WindowReads::frontWindowAt(Point rootPoint) const {
    std::vector<::Window> stacking;
    std::optional<unsigned long> current;
    {
        RequestBatch batch(display());
        const Ticket list = askStacking(batch, root(), atoms_);
        const Ticket desktop = batch.property(root(), atoms_[A::currentDesktop], XA_CARDINAL, 1);
        stacking = takeStacking(batch, list);
        current = cardinalOf(batch.takeProperty(desktop), XA_CARDINAL);
    }
    struct Asked {
        ::Window window;
        Ticket pid, kind, desktop, states;
    };
    std::vector<std::pair<int32_t, ::Window>> shown;
    {
        RequestBatch batch(display());
        std::vector<Asked> asked;
        asked.reserve(stacking.size());
        for (::Window window : stacking)
            if (window <= windowMask)
                asked.push_back({window, askPID(batch, window, atoms_), askKind(batch, window, atoms_),
                                 askDesktop(batch, window, atoms_), askStates(batch, window, atoms_)});
        for (const Asked& a : asked) {
            const int32_t pid = takePID(batch, a.pid);
            const bool listed = listedKind(takeKind(batch, a.kind, atoms_));
            const auto desktop = takeDesktop(batch, a.desktop);
            const bool hidden = contains(takeStates(batch, a.states), atoms_[A::stateHidden]);
            const bool onCurrentDesktop = !desktop || !current || *desktop == allDesktops || *desktop == *current;
            if (pid > 0 && listed && onCurrentDesktop && !hidden) shown.emplace_back(pid, a.window);
        }
    }
    // Front to back: most points lie in one of the first few.
    for (const auto& [pid, window] : shown) {
        const std::optional<OuterFrame> frame = outerFrame(window);
        if (frame && frame->rootFrame.contains(rootPoint)) return FrontWindow{pid, window, *frame};
    }
    return std::nullopt;
}

std::optional<::Window> WindowReads::windowToActivate(int32_t pid) const {
    const ProcessWindows process = processWindows(pid);
    if (auto main = ax::mainWindowOf(process)) return main;
    for (bool anyDesktop : {false, true}) {
        const auto windows = windowsOf(process, anyDesktop);
        if (!windows.empty()) return windows.front();
    }
    return std::nullopt;
}

bool WindowReads::canMove(const WindowFacts& facts) const {
    return allows(facts, level_[L::actionMove]);
}

bool WindowReads::canResize(const WindowFacts& facts) const {
    return allows(facts, level_[L::actionResize]) && !facts.fixedSize;
}

bool WindowReads::hasButton(const WindowFacts& facts, Button button) const {
    switch (button) {
        case Button::close:
            return allows(facts, level_[L::actionClose]);
        case Button::minimize:
            return allows(facts, level_[L::actionMinimize]);
        case Button::zoom:
            return allows(facts, level_[L::actionMaximizeHorz]) &&
                   allows(facts, level_[L::actionMaximizeVert]) && !facts.fixedSize;
        case Button::fullScreen:
            return allows(facts, level_[L::actionFullScreen]);
        case Button::none:
            break;
    }
    return false;
}

}  // namespace tavlin::x11::ax
