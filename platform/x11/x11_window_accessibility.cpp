#include "platform/x11/x11_window_accessibility.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/main_thread.h"
#include "platform/observer_registry.h"
#include "platform/x11/x11_client_scan.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tavlin {

namespace {

using A = x11::EwmhAtoms;
using Clock = std::chrono::steady_clock;

// Element ids: window id in the low 29 bits (X ids never use more), the pid in the next 29, then
// the button kind (3 bits) and the element kind (3 bits). The same window always gets the same id.
constexpr unsigned windowBits = 29;
constexpr unsigned pidBits = 29;
constexpr uint64_t windowMask = (uint64_t(1) << windowBits) - 1;
constexpr uint64_t pidMask = (uint64_t(1) << pidBits) - 1;
constexpr unsigned buttonShift = windowBits + pidBits;
constexpr unsigned kindShift = buttonShift + 3;

enum class Kind : uint64_t { application = 1, window = 2, button = 3 };
enum class Button : uint64_t { none = 0, close = 1, minimize = 2, zoom = 3, fullScreen = 4 };

struct Decoded {
    Kind kind = Kind::application;
    int32_t pid = 0;
    ::Window window = 0;
    Button button = Button::none;
};

uint64_t encode(Kind kind, int32_t pid, ::Window window, Button button = Button::none) {
    return uint64_t(kind) << kindShift | uint64_t(button) << buttonShift | (uint64_t(pid) & pidMask) << windowBits |
           (uint64_t(window) & windowMask);
}

bool encodable(int32_t pid, unsigned long window) {
    return pid > 0 && uint64_t(pid) <= pidMask && window <= windowMask;
}

std::optional<Decoded> decode(AccessibilityElement element) {
    Decoded d;
    const uint64_t kind = element.id >> kindShift;
    const uint64_t button = (element.id >> buttonShift) & 7;
    d.pid = int32_t((element.id >> windowBits) & pidMask);
    d.window = ::Window(element.id & windowMask);
    if (d.pid <= 0 || button > uint64_t(Button::fullScreen)) return std::nullopt;
    d.button = Button(button);
    switch (kind) {
        case uint64_t(Kind::application):
            if (d.window != 0 || d.button != Button::none) return std::nullopt;
            d.kind = Kind::application;
            return d;
        case uint64_t(Kind::window):
            if (d.window == 0 || d.button != Button::none) return std::nullopt;
            d.kind = Kind::window;
            return d;
        case uint64_t(Kind::button):
            if (d.window == 0 || d.button == Button::none) return std::nullopt;
            d.kind = Kind::button;
            return d;
        default:
            return std::nullopt;
    }
}

constexpr unsigned long allDesktops = 0xFFFFFFFFul;
constexpr unsigned long maxListedAtoms = 32;
// WM_NORMAL_HINTS holds 18 items; clients of old ICCCM versions write the first 15.
constexpr long sizeHintsLongs = 18;
constexpr unsigned long oldSizeHintsItems = 15;
// Trust is asked on every probe; the window manager seldom comes or goes.
constexpr auto trustLifetime = std::chrono::milliseconds(500);
// Elements keep their own time-outs; a caller that probes every window of a long session must not
// make the table grow without end.
constexpr size_t maxTimeouts = 4096;
// How often a write looks whether the window manager applied it, and how long it waits for the rest
// of a change once part of it came (a frame the window manager clamped never reaches the target).
constexpr auto pollInterval = std::chrono::milliseconds(2);
constexpr auto settleAfterChange = std::chrono::milliseconds(40);

// Requests carry source 2: they come from a pager-like tool acting for the user, which window
// managers obey without focus-stealing rules.
constexpr long sourcePager = 2;
constexpr long stateRemove = 0, stateAdd = 1;
// _NET_MOVERESIZE_WINDOW: static gravity places the client area itself, whatever the decorations.
constexpr long staticGravity = 10;
constexpr long moveResizeX = 1 << 8, moveResizeY = 1 << 9, moveResizeWidth = 1 << 10,
               moveResizeHeight = 1 << 11;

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

    void intern(::Display* display) {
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
};
using L = LevelAtoms;

bool contains(const std::vector<unsigned long>& list, Atom atom) {
    return std::find(list.begin(), list.end(), atom) != list.end();
}

bool listedKind(x11::WindowKind kind) {
    return x11::isRegularKind(kind) || kind == x11::WindowKind::floating;
}

const char* buttonName(Button button) {
    switch (button) {
        case Button::close:
            return "AXCloseButton";
        case Button::minimize:
            return "AXMinimizeButton";
        case Button::zoom:
            return "AXZoomButton";
        case Button::fullScreen:
            return "AXFullScreenButton";
        case Button::none:
            break;
    }
    return "";
}

std::optional<Button> buttonNamed(const std::string& name) {
    for (Button b : {Button::close, Button::minimize, Button::zoom, Button::fullScreen})
        if (name == buttonName(b)) return b;
    return std::nullopt;
}

std::optional<bool> boolValue(const AccessibilityValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    if (const double* d = std::get_if<double>(&value)) return *d != 0;
    return std::nullopt;
}

}  // namespace

struct X11WindowAccessibility::Impl {
    std::unique_ptr<x11::Connection> connection;
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<MainThreadDispatcher> mainThread;
    x11::EwmhAtoms atoms;
    LevelAtoms level;

    std::mutex trustMutex;
    std::optional<Clock::time_point> trustCheckedAt;
    bool trusted = false;

    std::mutex timeoutMutex;
    std::unordered_map<uint64_t, double> timeouts;

    // Reports: the registry delivers on the main thread; `watched` says which processes anyone
    // follows, and `windowPIDs` which of their windows the event connection listens to.
    using Registry = ObserverRegistry<int32_t, AccessibilityElement, std::string>;
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    std::mutex watchMutex;
    std::map<uint64_t, int32_t> subscriptions;
    std::unordered_map<::Window, int32_t> windowPIDs;  // under the event connection's lock
    // Windows whose moves and state changes the event connection follows for the writes waiting on
    // them (under its lock); each such change counts in `changes`, which wakes the waiting writes.
    std::unordered_set<::Window> followedWindows;
    std::mutex changeMutex;
    std::condition_variable changed;
    uint64_t changes = 0;  // under changeMutex

    // Marks of a followed window that move at each change of its properties (any, with its mapping,
    // reparenting and end) and of its geometry, as the server reports them to the event connection
    // (its own configure events, and the synthetic ones a window manager sends when it moves the
    // frame), and at each request of the level about it. They are drawn from one rising count, so a
    // window followed again never meets an old mark. Under changeMutex.
    struct Generations {
        uint64_t properties = 0, geometry = 0;
        bool operator==(const Generations&) const = default;
    };
    std::unordered_map<::Window, Generations> generations;
    uint64_t lastMark = 0;  // under changeMutex

    // What the window level reads of one window, asked in one batch: its owner always, the rest as
    // `facts` asks. Each call reads afresh; only a write of a window's frame may use what earlier reads
    // found (see recall).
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
        x11::WindowKind kind = x11::WindowKind::normal;
        bool transient = false;
        std::optional<x11::OuterFrame> frame;
        std::vector<unsigned long> states;
        std::string title;
        // Absent when the window manager does not say, which allows everything.
        std::optional<std::vector<unsigned long>> allowed;
        bool fixedSize = false;
        std::optional<::Window> active;
    };
    // What the last reads of a followed window found of its owner, allowed actions and size hints,
    // states and frame, each part with the marks at which its read began: a part whose marks moved
    // since is not used. Under changeMutex.
    struct Remembered {
        WindowFacts facts;
        std::optional<uint64_t> ownerAt, actionsAt, statesAt;
        std::optional<Generations> frameAt;
    };
    std::unordered_map<::Window, Remembered> remembered;
    std::unique_ptr<x11::Connection> events;
    std::unique_ptr<x11::EventPump> pump;  // last: it stops before the rest goes

    ::Display* display() const { return connection->display(); }
    ::Window root() const { return connection->root(); }

    double timeoutOf(AccessibilityElement element) {
        std::lock_guard lock(timeoutMutex);
        const auto found = timeouts.find(element.id);
        return found == timeouts.end() ? Accessibility::defaultMessagingTimeout : found->second;
    }
    static Clock::time_point deadlineAfter(double seconds) {
        return Clock::now() + MainThread::detail::timeoutDuration(seconds);
    }

    bool isTrusted() {
        if (!connection) return false;
        const auto now = Clock::now();
        {
            std::lock_guard lock(trustMutex);
            if (trustCheckedAt && now - *trustCheckedAt < trustLifetime) return trusted;
        }
        bool running = false;
        {
            std::lock_guard lock(connection->mutex());
            running = x11::windowManagerRunning(display(), root(), atoms);
        }
        std::lock_guard lock(trustMutex);
        trustCheckedAt = now;
        trusted = running;
        return running;
    }

    Point toGlobal(Point root) const { return displays ? displays->fromRoot(root) : root; }
    Point toRoot(Point global) const { return displays ? displays->toRoot(global) : global; }

    // The readers below run with the connection's lock held.

    std::optional<int32_t> ownerOf(::Display* d, ::Window window) const {
        x11::RequestBatch batch(d);
        const int32_t pid = x11::takePID(batch, x11::askPID(batch, window, atoms));
        if (pid == 0) return std::nullopt;
        return pid;
    }

    static unsigned factsFor(const std::string& name) {
        if (name == "AXSubrole") return kindFact;
        if (name == "AXTitle") return titleFact;
        if (name == "AXPosition" || name == "AXSize") return frameFact;
        if (name == "AXMinimized" || name == "AXFullScreen") return statesFact;
        if (name == "AXFocused") return activeFact;
        if (buttonNamed(name)) return actionsFact;
        return 0;
    }

    // The active window, from a read of the root's _NET_ACTIVE_WINDOW.
    static std::optional<::Window> activeOf(const std::optional<x11::PropertyValue>& value) {
        const auto active = x11::cardinalOf(value, XA_WINDOW);
        if (!active || *active == 0) return std::nullopt;
        return ::Window(*active);
    }
    x11::Ticket askActive(x11::RequestBatch& batch) const {
        return batch.property(root(), atoms[A::activeWindow], XA_WINDOW, 1);
    }

    WindowFacts readWindow(::Window window, unsigned facts) const {
        x11::RequestBatch batch(display());
        const x11::Ticket owner = x11::askPID(batch, window, atoms);
        x11::Ticket kind, transientFor, states, allowed, hints, active;
        x11::FrameAsk frame;
        x11::TitleAsk title;
        if (facts & kindFact) {
            kind = x11::askKind(batch, window, atoms);
            transientFor = batch.property(window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 1);
        }
        if (facts & frameFact) frame = x11::askOuterFrame(batch, root(), window, atoms);
        if (facts & statesFact) states = x11::askStates(batch, window, atoms);
        if (facts & titleFact) title = x11::askTitle(batch, window, atoms);
        if (facts & actionsFact) {
            allowed = batch.property(window, level[L::allowedActions], XA_ATOM, maxListedAtoms);
            hints = batch.property(window, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, sizeHintsLongs);
        }
        if (facts & activeFact) active = askActive(batch);

        WindowFacts read;
        read.owner = x11::takePID(batch, owner);
        if (facts & kindFact) {
            read.kind = x11::takeKind(batch, kind, atoms);
            read.transient = x11::cardinalOf(batch.takeProperty(transientFor), XA_WINDOW).value_or(0) != 0;
        }
        if (facts & frameFact) read.frame = x11::takeOuterFrame(batch, frame);
        if (facts & statesFact) read.states = x11::takeStates(batch, states);
        if (facts & titleFact) read.title = x11::takeTitle(batch, title);
        if (facts & actionsFact) {
            read.allowed = allowedOf(batch.takeProperty(allowed));
            read.fixedSize = fixedSizeOf(batch.takeProperty(hints));
        }
        if (facts & activeFact) read.active = activeOf(batch.takeProperty(active));
        return read;
    }

    // The generations of a followed window now; none for a window not followed (yet).
    std::optional<Generations> generationsOf(::Window window) {
        std::lock_guard lock(changeMutex);
        const auto found = generations.find(window);
        if (found == generations.end()) return std::nullopt;
        return found->second;
    }
    // Keeps what a read of a followed window found; `at` is what generationsOf said before it began.
    void remember(::Window window, const Generations& at, unsigned facts, const WindowFacts& read) {
        std::lock_guard lock(changeMutex);
        if (!generations.count(window)) return;
        Remembered& r = remembered[window];
        r.facts.owner = read.owner;
        r.ownerAt = at.properties;
        if (facts & actionsFact) {
            r.facts.allowed = read.allowed;
            r.facts.fixedSize = read.fixedSize;
            r.actionsAt = at.properties;
        }
        if (facts & statesFact) {
            r.facts.states = read.states;
            r.statesAt = at.properties;
        }
        if (facts & frameFact) {
            r.facts.frame = read.frame;
            r.frameAt = at;
        }
    }
    // Keeps a frame read on its own (without the owner).
    void rememberFrame(::Window window, const Generations& at, const std::optional<x11::OuterFrame>& frame) {
        std::lock_guard lock(changeMutex);
        if (!generations.count(window)) return;
        Remembered& r = remembered[window];
        r.facts.frame = frame;
        r.frameAt = at;
    }
    // The owner and `facts` (allowed actions, states, frame) of a followed window as its last reads
    // found them, when neither the server reported a change of it nor the level asked for one since
    // those reads began. The server reports every property change and the end of the window (its id
    // may come back for another process's window only after that), and window managers send a
    // configure event for each move of the frame. A change made by another program counts once the
    // event connection has read it: what is recalled may be that much behind, as a read's answer is
    // by the time it is used. A frame write therefore takes the frame it starts from from a read made
    // just behind its request.
    std::optional<WindowFacts> recall(::Window window, unsigned facts) {
        if (facts & ~(actionsFact | statesFact | frameFact)) return std::nullopt;
        std::lock_guard lock(changeMutex);
        const auto g = generations.find(window);
        const auto r = remembered.find(window);
        if (g == generations.end() || r == remembered.end()) return std::nullopt;
        const Generations& now = g->second;
        const Remembered& m = r->second;
        const auto current = [&](const std::optional<uint64_t>& at) { return at == now.properties; };
        if (!current(m.ownerAt) || ((facts & actionsFact) && !current(m.actionsAt)) ||
            ((facts & statesFact) && !current(m.statesAt)) || ((facts & frameFact) && m.frameAt != now))
            return std::nullopt;
        return m.facts;
    }
    // Moves a followed window's marks, so nothing read of it before counts any more (of its frame
    // only, with `frameOnly`). Under changeMutex.
    void markChange(Generations& g, bool properties, bool geometry) {
        if (properties) g.properties = ++lastMark;
        if (geometry) g.geometry = ++lastMark;
    }
    // What a request of the level may change is no longer known of the window.
    void forget(::Window window, bool frameOnly) {
        std::lock_guard lock(changeMutex);
        if (const auto found = generations.find(window); found != generations.end())
            markChange(found->second, !frameOnly, true);
    }
    // A read of a window, kept for the next write when the window is followed.
    WindowFacts readAndRemember(::Window window, unsigned facts) {
        const auto at = generationsOf(window);
        WindowFacts read = readWindow(window, facts);
        if (at) remember(window, *at, facts, read);
        return read;
    }

    // A missing property allows everything, and so does one of a type no window manager writes; an
    // empty one allows nothing, as does a window that cannot be read.
    static std::optional<std::vector<unsigned long>> allowedOf(
        const std::optional<x11::PropertyValue>& value) {
        if (!value) return std::vector<unsigned long>{};
        if (value->type != XA_ATOM) return std::nullopt;
        return x11::listOf(value, XA_ATOM, maxListedAtoms);
    }
    // Fixed when the minimum and maximum sizes are both given and equal.
    static bool fixedSizeOf(const std::optional<x11::PropertyValue>& value) {
        // flags, x, y, width, height, minimum width and height, maximum width and height, ...
        const auto hints = x11::cardinalsOf(value, XA_WM_SIZE_HINTS, oldSizeHintsItems);
        if (!hints) return false;
        const auto& h = *hints;
        return (h[0] & PMinSize) && (h[0] & PMaxSize) && h[5] == h[7] && h[6] == h[8];
    }

    // Whether the window still belongs to the process its element names: ids of windows that went
    // away may come back for others.
    bool owns(int32_t pid, ::Window window) const { return ownerOf(display(), window) == pid; }

    std::vector<unsigned long> states(::Window window) const { return readWindow(window, statesFact).states; }
    bool hasState(::Window window, Atom state) const { return contains(states(window), state); }

    static bool allows(const WindowFacts& facts, Atom action) {
        return !facts.allowed || contains(*facts.allowed, action);
    }
    bool canMove(const WindowFacts& facts) const { return allows(facts, level[L::actionMove]); }
    bool canResize(const WindowFacts& facts) const {
        return allows(facts, level[L::actionResize]) && !facts.fixedSize;
    }
    bool hasButton(const WindowFacts& facts, Button button) const {
        switch (button) {
            case Button::close:
                return allows(facts, level[L::actionClose]);
            case Button::minimize:
                return allows(facts, level[L::actionMinimize]);
            case Button::zoom:
                return allows(facts, level[L::actionMaximizeHorz]) &&
                       allows(facts, level[L::actionMaximizeVert]) && !facts.fixedSize;
            case Button::fullScreen:
                return allows(facts, level[L::actionFullScreen]);
            case Button::none:
                break;
        }
        return false;
    }

    static bool isDialog(const WindowFacts& facts) {
        return facts.kind == x11::WindowKind::dialog ||
               (facts.kind == x11::WindowKind::normal && facts.transient);
    }

    std::optional<::Window> activeWindow() const {
        x11::RequestBatch batch(display());
        return activeOf(batch.takeProperty(askActive(batch)));
    }

    // A process's windows as accessibility lists them, front to back, with what choosing among them
    // takes; read in three passes: the root's lists, every window's owner, then the process's windows.
    struct ProcessWindow {
        ::Window window = 0;
        bool onCurrentDesktop = true;
        bool hidden = false;
    };
    struct ProcessWindows {
        std::vector<ProcessWindow> windows;
        std::optional<::Window> active;
    };
    ProcessWindows processWindows(int32_t pid) const {
        ProcessWindows result;
        std::vector<::Window> stacking;
        std::optional<unsigned long> current;
        {
            x11::RequestBatch batch(display());
            const x11::Ticket list = x11::askStacking(batch, root(), atoms);
            const x11::Ticket desktop = batch.property(root(), atoms[A::currentDesktop], XA_CARDINAL, 1);
            const x11::Ticket active = askActive(batch);
            stacking = x11::takeStacking(batch, list);
            current = x11::cardinalOf(batch.takeProperty(desktop), XA_CARDINAL);
            result.active = activeOf(batch.takeProperty(active));
        }
        std::vector<::Window> owned;
        {
            x11::RequestBatch batch(display());
            std::vector<std::pair<::Window, x11::Ticket>> owners;
            owners.reserve(stacking.size());
            for (::Window window : stacking)
                if (window <= windowMask) owners.emplace_back(window, x11::askPID(batch, window, atoms));
            for (const auto& [window, ticket] : owners)
                if (x11::takePID(batch, ticket) == pid) owned.push_back(window);
        }
        struct Asked {
            ::Window window;
            x11::Ticket kind, desktop, states;
        };
        x11::RequestBatch batch(display());
        std::vector<Asked> asked;
        asked.reserve(owned.size());
        for (::Window window : owned)
            asked.push_back({window, x11::askKind(batch, window, atoms),
                             x11::askDesktop(batch, window, atoms), x11::askStates(batch, window, atoms)});
        for (const Asked& a : asked) {
            if (!listedKind(x11::takeKind(batch, a.kind, atoms))) continue;
            const auto desktop = x11::takeDesktop(batch, a.desktop);
            ProcessWindow window;
            window.window = a.window;
            window.onCurrentDesktop = !desktop || !current || *desktop == allDesktops || *desktop == *current;
            window.hidden = contains(x11::takeStates(batch, a.states), atoms[A::stateHidden]);
            result.windows.push_back(window);
        }
        return result;
    }

    // The process's windows on the current desktop, front to back; with `anyDesktop`, those on the
    // other desktops too.
    static std::vector<::Window> windowsOf(const ProcessWindows& process, bool anyDesktop = false) {
        std::vector<::Window> result;
        for (const ProcessWindow& window : process.windows)
            if (anyDesktop || window.onCurrentDesktop) result.push_back(window.window);
        return result;
    }
    // The active window when it is the process's, else its frontmost window that is not minimised.
    static std::optional<::Window> mainWindowOf(const ProcessWindows& process) {
        for (const ProcessWindow& window : process.windows)
            if (window.onCurrentDesktop && process.active == window.window) return window.window;
        for (const ProcessWindow& window : process.windows)
            if (window.onCurrentDesktop && !window.hidden) return window.window;
        return std::nullopt;
    }
    std::optional<::Window> mainWindowOf(int32_t pid) const { return mainWindowOf(processWindows(pid)); }
    // The window that activating the process brings up: its main window, else a minimised one, else
    // its frontmost window on another desktop.
    std::optional<::Window> windowToActivate(int32_t pid) const {
        const ProcessWindows process = processWindows(pid);
        if (auto main = mainWindowOf(process)) return main;
        for (bool anyDesktop : {false, true}) {
            const auto windows = windowsOf(process, anyDesktop);
            if (!windows.empty()) return windows.front();
        }
        return std::nullopt;
    }

    AccessibilityElement windowElement(int32_t pid, ::Window window) const {
        return {encode(Kind::window, pid, window)};
    }

    using Values = std::vector<std::optional<AccessibilityValue>>;

    Values applicationAttributes(int32_t pid, const std::vector<std::string>& names) {
        Values values(names.size());
        std::lock_guard lock(connection->mutex());
        // The process's windows are read once for all the names that need them.
        std::optional<ProcessWindows> process;
        const auto windows = [&]() -> const ProcessWindows& {
            if (!process) process = processWindows(pid);
            return *process;
        };
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            if (name == "AXRole") {
                values[i] = std::string("AXApplication");
            } else if (name == "AXFocusedWindow" || name == "AXMainWindow") {
                if (const auto main = mainWindowOf(windows())) values[i] = windowElement(pid, *main);
            } else if (name == "AXWindows") {
                std::vector<AccessibilityElement> elements;
                for (::Window window : windowsOf(windows())) elements.push_back(windowElement(pid, window));
                values[i] = std::move(elements);
            } else if (name == "AXFrontmost") {
                const auto active = activeWindow();
                values[i] = active && ownerOf(display(), *active) == pid;
            }
        }
        return values;
    }

    Values windowAttributes(int32_t pid, ::Window window, const std::vector<std::string>& names) {
        unsigned facts = 0;
        for (const std::string& name : names) facts |= factsFor(name);
        Values values(names.size());
        std::lock_guard lock(connection->mutex());
        // One read answers them all; the owner is read with it, as ids of windows that went away may
        // come back for others.
        const WindowFacts read = readAndRemember(window, facts);
        if (read.owner != pid) return values;
        for (size_t i = 0; i < names.size(); ++i) values[i] = windowValue(read, pid, window, names[i]);
        return values;
    }

    std::optional<AccessibilityValue> windowValue(const WindowFacts& facts, int32_t pid, ::Window window,
                                                  const std::string& name) {
        if (name == "AXRole") return std::string("AXWindow");
        if (name == "AXSubrole") {
            if (isDialog(facts)) return std::string("AXDialog");
            if (facts.kind == x11::WindowKind::normal) return std::string("AXStandardWindow");
            if (facts.kind == x11::WindowKind::floating) return std::string("AXFloatingWindow");
            return std::string("AXUnknown");
        }
        if (name == "AXTitle") return facts.title;
        if (name == "AXPosition" || name == "AXSize") {
            if (!facts.frame) return std::nullopt;
            const Rect& frame = facts.frame->rootFrame;
            if (name == "AXSize") return Size{frame.width, frame.height};
            return toGlobal({frame.x, frame.y});
        }
        if (name == "AXMinimized") return contains(facts.states, atoms[A::stateHidden]);
        if (name == "AXFullScreen") return contains(facts.states, level[L::stateFullScreen]);
        if (name == "AXFocused") return facts.active == window;
        if (name == "AXMain") return mainWindowOf(pid) == window;
        if (const auto button = buttonNamed(name)) {
            if (!hasButton(facts, *button)) return std::nullopt;
            return AccessibilityElement{encode(Kind::button, pid, window, *button)};
        }
        return std::nullopt;
    }

    std::optional<AccessibilityValue> buttonAttribute(const Decoded& d, const std::string& name) {
        std::lock_guard lock(connection->mutex());
        const WindowFacts facts = readWindow(d.window, actionsFact);
        if (facts.owner != d.pid || !hasButton(facts, d.button)) return std::nullopt;
        if (name == "AXRole") return std::string("AXButton");
        if (name == "AXSubrole") return std::string(buttonName(d.button));
        if (name == "AXEnabled") return true;
        return std::nullopt;
    }

    // Requests to the window manager, made with the connection's lock held. What a request may change
    // is no longer remembered of the window: the reads that confirm it, and those after, find it
    // afresh, whether or not the server's report of the change has come in yet.
    void send(::Window window, Atom type, std::initializer_list<long> data) {
        forget(window, type == level[L::moveResizeWindow]);
        x11::sendRootMessage(display(), root(), window, type, data);
    }
    // The window's desktop is shown first: a window manager may ignore activating a window elsewhere.
    void activate(::Window window) {
        x11::showDesktopOf(display(), root(), window, atoms);
        send(window, atoms[A::activeWindow], {sourcePager, CurrentTime, 0});
    }
    void changeState(::Window window, long action, Atom first, Atom second = 0) {
        send(window, atoms[A::wmState], {action, long(first), long(second), sourcePager});
    }
    void minimize(::Window window) {
        forget(window, false);
        XIconifyWindow(display(), window, DefaultScreen(display()));
        XFlush(display());
    }

    uint64_t changeCount() {
        std::lock_guard lock(changeMutex);
        return changes;
    }

    // Waits, without the connection's lock, until `done` (read under it) holds or the deadline
    // passes; true when it held. It looks again at each change of a followed window, else after a
    // poll interval. Given the change count read before a request went out, it first waits for a
    // change since then: a look just after the request finds it not yet applied, and its round trip
    // holds up the window manager applying it.
    bool waitFor(Clock::time_point deadline, const std::function<bool()>& done,
                 std::optional<uint64_t> countBeforeRequest = std::nullopt) {
        for (bool look = !countBeforeRequest;; look = true) {
            uint64_t seen = countBeforeRequest.value_or(0);
            if (look) {
                seen = changeCount();
                std::lock_guard lock(connection->mutex());
                if (done()) return true;
            }
            const auto now = Clock::now();
            // Past the deadline, one last look before giving up.
            if (now >= deadline) {
                if (!look) continue;
                return false;
            }
            std::unique_lock lock(changeMutex);
            changed.wait_until(lock, std::min(deadline, now + pollInterval), [&] { return changes != seen; });
        }
    }

    // Sends a request about `window`, then waits for the window manager to apply it. Reads of the
    // window that ran meanwhile may have found it half-way, so what they found is not kept.
    bool request(::Window window, Clock::time_point deadline, const std::function<void()>& ask,
                 const std::function<bool()>& applied) {
        {
            std::lock_guard lock(connection->mutex());
            if (applied()) return true;
            ask();
        }
        const bool done = waitFor(deadline, applied);
        forget(window, false);
        return done;
    }

    bool setStateFlag(::Window window, Atom state, bool on, Clock::time_point deadline) {
        return request(
            window, deadline, [&] { changeState(window, on ? stateAdd : stateRemove, state); },
            [&] { return hasState(window, state) == on; });
    }

    bool setMinimized(::Window window, bool minimized, Clock::time_point deadline) {
        const Atom hidden = atoms[A::stateHidden];
        return request(
            window, deadline, [&] { minimized ? minimize(window) : activate(window); },
            [&] { return hasState(window, hidden) == minimized; });
    }

    bool makeActive(::Window window, Clock::time_point deadline) {
        return request(
            window, deadline, [&] { activate(window); }, [&] { return activeWindow() == window; });
    }

    // Moves and resizes the outer frame to the global origin and size given; `facts` holds the
    // window's states and frame as read just before, or as remembered when `recalled`. A maximised
    // window is restored first: a window manager keeps a maximised frame where it is.
    bool setFrame(::Window window, const WindowFacts& facts, bool recalled, std::optional<Point> origin,
                  std::optional<Size> size, Clock::time_point deadline) {
        const Atom vert = level[L::stateMaximizedVert], horz = level[L::stateMaximizedHorz];
        const auto maximized = [&](const std::vector<unsigned long>& list) {
            return contains(list, vert) || contains(list, horz);
        };
        std::optional<x11::OuterFrame> known = facts.frame;
        followChanges(window);
        if (maximized(facts.states)) {
            const bool unmaximized = request(
                window, deadline, [&] { changeState(window, stateRemove, vert, horz); },
                [&] { return !maximized(states(window)); });
            if (!unmaximized) return false;
            known.reset();  // the restore changed it
        }

        // The client geometry asked for depends on the decorations, which may still change after a
        // restore; a request made with stale ones is made again with the new ones.
        std::optional<std::array<long, 4>> lastAsk;
        uint64_t countBeforeRequest = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            Rect target, before;
            {
                std::lock_guard lock(connection->mutex());
                const bool fromMemory = recalled && known;
                const auto frame = known ? known : x11::readOuterFrame(display(), root(), window, atoms);
                known.reset();
                if (!frame) return false;
                before = frame->rootFrame;
                target = before;
                if (origin) {
                    const Point rootOrigin = toRoot(*origin);
                    target.x = std::round(rootOrigin.x);
                    target.y = std::round(rootOrigin.y);
                }
                if (size) {
                    target.width = std::round(size->width);
                    target.height = std::round(size->height);
                }
                // A remembered frame may miss a move whose report is still on its way: from memory,
                // the request goes out even when it seems to change nothing, and the frame it starts
                // from is read just behind it.
                if (target == before && !fromMemory) return true;
                const std::array<long, 4> ask{
                    long(target.x + frame->left + frame->border), long(target.y + frame->top + frame->border),
                    long(target.width - frame->left - frame->right - 2 * frame->border),
                    long(target.height - frame->top - frame->bottom - 2 * frame->border)};
                if (ask[2] < 1 || ask[3] < 1) return false;
                // Asked once already: the window manager placed it elsewhere on purpose (a screen
                // edge, size hints), and that is what it applied.
                if (ask == lastAsk) return true;
                lastAsk = ask;
                // Only the fields flagged are sent: a move leaves the size to the window manager.
                long flags = staticGravity | sourcePager << 12;
                if (origin) flags |= moveResizeX | moveResizeY;
                if (size) flags |= moveResizeWidth | moveResizeHeight;
                countBeforeRequest = changeCount();
                send(window, level[L::moveResizeWindow],
                     {flags, origin ? ask[0] : 0, origin ? ask[1] : 0, size ? ask[2] : 0, size ? ask[3] : 0});
                // The server answers this read before the window manager gets to act on the request.
                if (fromMemory) {
                    const auto sent = x11::readOuterFrame(display(), root(), window, atoms);
                    if (!sent) return false;
                    before = sent->rootFrame;
                    if (!origin) target.x = before.x, target.y = before.y;
                    if (!size) target.width = before.width, target.height = before.height;
                    if (target == before) return true;
                }
            }
            // Done when the frame is the one asked for; a frame changed otherwise is looked at again
            // once it has settled.
            std::optional<Clock::time_point> changedAt;
            const bool applied = waitFor(
                deadline,
                [&] {
                    const auto at = generationsOf(window);
                    const auto frame = x11::readOuterFrame(display(), root(), window, atoms);
                    if (at) rememberFrame(window, *at, frame);
                    if (!frame || frame->rootFrame == target) return true;
                    if (frame->rootFrame == before) return false;
                    if (!changedAt) changedAt = Clock::now();
                    return Clock::now() - *changedAt >= settleAfterChange;
                },
                countBeforeRequest);
            if (!applied) return false;
        }
        return true;
    }

    bool setWindowAttribute(const Decoded& d, AccessibilityElement element, const std::string& name,
                            const AccessibilityValue& value) {
        const auto deadline = deadlineAfter(timeoutOf(element));
        const ::Window window = d.window;
        if (name == "AXPosition" || name == "AXSize") {
            const Point* origin = std::get_if<Point>(&value);
            const Size* size = std::get_if<Size>(&value);
            if (name == "AXPosition" ? !origin || !std::isfinite(origin->x) || !std::isfinite(origin->y)
                                     : !size || !std::isfinite(size->width) || !std::isfinite(size->height))
                return false;
            // The owner, what may be done, the state and the frame, in one round trip; while a window
            // is dragged, as the reads that confirmed the last write found them, unless the server
            // reported a change of it since.
            constexpr unsigned needed = actionsFact | statesFact | frameFact;
            WindowFacts facts;
            bool recalled = false;
            if (auto known = recall(window, needed)) {
                facts = std::move(*known);
                recalled = true;
            } else {
                std::lock_guard lock(connection->mutex());
                facts = readAndRemember(window, needed);
            }
            if (facts.owner != d.pid || !(origin ? canMove(facts) : canResize(facts))) return false;
            return setFrame(window, facts, recalled, origin ? std::optional<Point>(*origin) : std::nullopt,
                            size ? std::optional<Size>(*size) : std::nullopt, deadline);
        }
        const auto on = boolValue(value);
        if (!on) return false;
        WindowFacts facts;
        {
            std::lock_guard lock(connection->mutex());
            facts = readWindow(window, actionsFact);
        }
        if (facts.owner != d.pid) return false;
        if (name == "AXMinimized" && !allows(facts, level[L::actionMinimize])) return false;
        if (name == "AXFullScreen" && !allows(facts, level[L::actionFullScreen])) return false;
        if (name == "AXMinimized") return setMinimized(window, *on, deadline);
        if (name == "AXFullScreen") return setStateFlag(window, level[L::stateFullScreen], *on, deadline);
        // Nothing can make a window stop being main or focused but another one taking over.
        if (name == "AXMain" || name == "AXFocused") return *on && makeActive(window, deadline);
        return false;
    }

    bool press(const Decoded& d, Clock::time_point deadline) {
        const ::Window window = d.window;
        {
            std::lock_guard lock(connection->mutex());
            const WindowFacts facts = readWindow(window, actionsFact);
            if (facts.owner != d.pid || !hasButton(facts, d.button)) return false;
            if (d.button == Button::close) {
                // The window manager asks the client (WM_DELETE_WINDOW); whether it closes is its own
                // affair, so the press is done once asked.
                send(window, level[L::closeWindow], {CurrentTime, sourcePager});
                return true;
            }
        }
        switch (d.button) {
            case Button::minimize:
                return setMinimized(window, true, deadline);
            case Button::fullScreen: {
                bool full = false;
                {
                    std::lock_guard lock(connection->mutex());
                    full = hasState(window, level[L::stateFullScreen]);
                }
                return setStateFlag(window, level[L::stateFullScreen], !full, deadline);
            }
            case Button::zoom: {
                const Atom vert = level[L::stateMaximizedVert], horz = level[L::stateMaximizedHorz];
                bool maximized = false;
                {
                    std::lock_guard lock(connection->mutex());
                    const auto list = states(window);
                    maximized = contains(list, vert) && contains(list, horz);
                }
                return request(
                    window, deadline,
                    [&] { changeState(window, maximized ? stateRemove : stateAdd, vert, horz); },
                    [&] {
                        const auto list = states(window);
                        return (contains(list, vert) && contains(list, horz)) == !maximized;
                    });
            }
            default:
                return false;
        }
    }

    // Reports, from the event connection's thread with its lock held.
    bool isWatched(int32_t pid) {
        std::lock_guard lock(watchMutex);
        for (const auto& entry : subscriptions)
            if (entry.second == pid) return true;
        return false;
    }
    void post(int32_t pid, AccessibilityElement element, const char* notification) {
        auto dispatcher = mainThread ? mainThread : MainThread::installed();
        if (!dispatcher) return;
        std::weak_ptr<Registry> weak = registry;
        dispatcher->post([weak, pid, element, name = std::string(notification)] {
            if (auto r = weak.lock()) r->notify(pid, element, name);
        });
    }
    // What the event connection asks of a window: its property changes, and its moves while writes
    // follow it. Under the event connection's lock.
    long eventMaskOf(::Window window) const {
        return PropertyChangeMask | (followedWindows.count(window) ? StructureNotifyMask : 0);
    }
    // Makes the event connection report the window's moves and state changes to the writes waiting
    // on it; it keeps following it while the window is listed. A change that comes before the server
    // has taken this in is seen at the wait's next look. Once the server has taken it in, which this
    // waits for, what reads of the window find is remembered for the next write.
    void followChanges(::Window window) {
        if (!events) return;
        {
            std::lock_guard lock(events->mutex());
            if (!followedWindows.insert(window).second) return;
            bool selected = false;
            {
                x11::ErrorTrap trap;
                XSelectInput(events->display(), window, eventMaskOf(window));
                XSync(events->display(), False);
                selected = trap.firstError() == 0;
            }
            if (selected) {
                std::lock_guard changesLock(changeMutex);
                markChange(generations[window], true, true);
            } else {
                // Gone already (or refused): nothing reports its changes, so nothing is kept of it.
                followedWindows.erase(window);
            }
        }
        pump->wake();
    }
    // Stops following a window (gone, or no longer listed). Under the event connection's lock.
    void unfollow(::Window window) {
        followedWindows.erase(window);
        std::lock_guard lock(changeMutex);
        generations.erase(window);
        remembered.erase(window);
    }
    void countChange(::Window window, bool properties, bool geometry) {
        {
            std::lock_guard lock(changeMutex);
            ++changes;
            if (const auto found = generations.find(window); found != generations.end())
                markChange(found->second, properties, geometry);
        }
        changed.notify_all();
    }
    // Counts an event of a followed window. Under the event connection's lock.
    void countFollowed(const XEvent& event) {
        const ::Window window = event.xany.window;
        if (!followedWindows.count(window)) return;
        switch (event.type) {
            case PropertyNotify:
                return countChange(window, true, false);
            case ConfigureNotify:
            case GravityNotify:
                return countChange(window, false, true);
            case MapNotify:
            case UnmapNotify:
            case ReparentNotify:
                return countChange(window, true, true);
            case DestroyNotify:
                countChange(window, true, true);
                return unfollow(window);
            default:
                return;
        }
    }

    // Listens to the renames of every window of the processes followed.
    void listenToWatchedWindows() {
        ::Display* d = events->display();
        for (::Window window : x11::stackingFrontToBack(d, events->root(), atoms)) {
            if (window > windowMask || windowPIDs.count(window)) continue;
            const auto pid = ownerOf(d, window);
            if (!pid || !isWatched(*pid)) continue;
            windowPIDs.emplace(window, *pid);
            XSelectInput(d, window, eventMaskOf(window));
        }
        XFlush(d);
    }
    void handle(XEvent& event) {
        countFollowed(event);
        if (event.type != PropertyNotify) return;
        const Atom atom = event.xproperty.atom;
        ::Display* d = events->display();
        if (event.xproperty.window == events->root()) {
            if (atom == atoms[A::clientListStacking] || atom == level[L::clientList]) {
                // Forget windows that left the list, then listen to new ones.
                std::set<::Window> listed;
                for (::Window window : x11::stackingFrontToBack(d, events->root(), atoms)) listed.insert(window);
                std::erase_if(windowPIDs, [&](const auto& entry) { return !listed.count(entry.first); });
                std::vector<::Window> gone;
                for (::Window window : followedWindows)
                    if (!listed.count(window)) gone.push_back(window);
                for (::Window window : gone) unfollow(window);
                listenToWatchedWindows();
            } else if (atom == atoms[A::activeWindow]) {
                const auto active =
                    activeOf(x11::readProperty(d, events->root(), atoms[A::activeWindow], 1, XA_WINDOW));
                if (!active || *active > windowMask) return;
                const auto pid = ownerOf(d, *active);
                if (!pid || !isWatched(*pid)) return;
                const AccessibilityElement window{encode(Kind::window, *pid, ::Window(*active))};
                post(*pid, window, "AXFocusedWindowChanged");
                post(*pid, window, "AXMainWindowChanged");
            }
            return;
        }
        if (atom != atoms[A::wmName] && atom != XA_WM_NAME) return;
        const auto found = windowPIDs.find(event.xproperty.window);
        if (found == windowPIDs.end() || !isWatched(found->second)) return;
        post(found->second, windowElement(found->second, found->first), "AXTitleChanged");
    }

    void watchRoot() {
        events = x11::Connection::open("accessibility");
        if (!events) return;
        {
            std::lock_guard lock(events->mutex());
            XSelectInput(events->display(), events->root(), PropertyChangeMask);
            XFlush(events->display());
        }
        pump = std::make_unique<x11::EventPump>(*events, [this](XEvent& event) { handle(event); });
    }
};

X11WindowAccessibility::X11WindowAccessibility(std::shared_ptr<X11Displays> displays,
                                               std::shared_ptr<MainThreadDispatcher> mainThread)
    : impl_(std::make_unique<Impl>()) {
    impl_->displays = std::move(displays);
    impl_->mainThread = std::move(mainThread);
    impl_->connection = x11::Connection::open("accessibility");
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->atoms.intern(impl_->display());
        impl_->level.intern(impl_->display());
    }
    impl_->watchRoot();
}

X11WindowAccessibility::~X11WindowAccessibility() {
    impl_->pump.reset();
}

std::optional<AccessibilityElement> X11WindowAccessibility::windowElement(int32_t pid, uint32_t window) {
    if (window == 0 || !encodable(pid, window)) return std::nullopt;
    return AccessibilityElement{encode(Kind::window, pid, window)};
}

bool X11WindowAccessibility::isTrusted() {
    return impl_->isTrusted();
}

std::optional<AccessibilityElement> X11WindowAccessibility::elementAtPoint(Point, double) {
    return std::nullopt;
}

std::optional<AccessibilityElement> X11WindowAccessibility::applicationElement(int32_t pid) {
    if (!impl_->connection || !encodable(pid, 0)) return std::nullopt;
    return AccessibilityElement{encode(Kind::application, pid, 0)};
}

std::optional<int32_t> X11WindowAccessibility::pid(AccessibilityElement element) {
    const auto d = decode(element);
    if (!d) return std::nullopt;
    return d->pid;
}

void X11WindowAccessibility::setMessagingTimeout(AccessibilityElement element, double seconds) {
    if (!decode(element)) return;
    std::lock_guard lock(impl_->timeoutMutex);
    if (!(seconds > 0)) {
        impl_->timeouts.erase(element.id);
        return;
    }
    if (impl_->timeouts.size() >= maxTimeouts && !impl_->timeouts.count(element.id)) impl_->timeouts.clear();
    impl_->timeouts[element.id] = seconds;
}

std::optional<AccessibilityValue> X11WindowAccessibility::attribute(AccessibilityElement element,
                                                                    const std::string& name) {
    return attributes(element, {name}).front();
}

std::vector<std::optional<AccessibilityValue>> X11WindowAccessibility::attributes(
    AccessibilityElement element, const std::vector<std::string>& names) {
    const auto d = decode(element);
    if (!d || !impl_->isTrusted()) return Impl::Values(names.size());
    switch (d->kind) {
        case Kind::application:
            return impl_->applicationAttributes(d->pid, names);
        case Kind::window:
            return impl_->windowAttributes(d->pid, d->window, names);
        case Kind::button: {
            Impl::Values values;
            for (const std::string& name : names) values.push_back(impl_->buttonAttribute(*d, name));
            return values;
        }
    }
    return Impl::Values(names.size());
}

std::optional<AccessibilityValue> X11WindowAccessibility::parameterizedAttribute(AccessibilityElement,
                                                                                 const std::string&,
                                                                                 const AccessibilityValue&) {
    return std::nullopt;
}

bool X11WindowAccessibility::isAttributeSettable(AccessibilityElement element, const std::string& name) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::button || !impl_->isTrusted()) return false;
    if (d->kind == Kind::application) return name == "AXFrontmost";
    std::lock_guard lock(impl_->connection->mutex());
    const auto facts = impl_->readWindow(d->window, Impl::actionsFact);
    if (facts.owner != d->pid) return false;
    if (name == "AXPosition") return impl_->canMove(facts);
    if (name == "AXSize") return impl_->canResize(facts);
    if (name == "AXMinimized") return Impl::allows(facts, impl_->level[L::actionMinimize]);
    if (name == "AXFullScreen") return Impl::allows(facts, impl_->level[L::actionFullScreen]);
    return name == "AXMain" || name == "AXFocused";
}

bool X11WindowAccessibility::setAttribute(AccessibilityElement element, const std::string& name,
                                          const AccessibilityValue& value) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::button || !impl_->isTrusted()) return false;
    if (d->kind == Kind::window) return impl_->setWindowAttribute(*d, element, name, value);
    // Only being brought to the front can be asked of an application.
    if (name != "AXFrontmost" || boolValue(value) != true) return false;
    std::optional<::Window> window;
    {
        std::lock_guard lock(impl_->connection->mutex());
        window = impl_->windowToActivate(d->pid);
    }
    if (!window) return false;
    const int32_t pid = d->pid;
    Impl& impl = *impl_;
    return impl.request(
        *window, Impl::deadlineAfter(impl.timeoutOf(element)), [&] { impl.activate(*window); },
        [&] {
            const auto active = impl.activeWindow();
            return active && impl.ownerOf(impl.display(), *active) == pid;
        });
}

std::vector<std::string> X11WindowAccessibility::actionNames(AccessibilityElement element) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::application || !impl_->isTrusted()) return {};
    std::lock_guard lock(impl_->connection->mutex());
    const auto facts =
        impl_->readWindow(d->window, d->kind == Kind::window ? 0u : unsigned(Impl::actionsFact));
    if (facts.owner != d->pid) return {};
    if (d->kind == Kind::window) return {"AXRaise"};
    if (!impl_->hasButton(facts, d->button)) return {};
    return {"AXPress"};
}

bool X11WindowAccessibility::performAction(AccessibilityElement element, const std::string& name) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::application || !impl_->isTrusted()) return false;
    const auto deadline = Impl::deadlineAfter(impl_->timeoutOf(element));
    if (d->kind == Kind::window) {
        if (name != "AXRaise") return false;
        {
            std::lock_guard lock(impl_->connection->mutex());
            if (!impl_->owns(d->pid, d->window)) return false;
        }
        return impl_->makeActive(d->window, deadline);
    }
    if (name != "AXPress") return false;
    return impl_->press(*d, deadline);
}

uint64_t X11WindowAccessibility::subscribe(int32_t pid, Callback callback) {
    if (!impl_->events || !encodable(pid, 0) || !callback) return 0;
    const uint64_t id = impl_->registry->add(
        [pid, callback = std::move(callback)](int32_t from, AccessibilityElement element, std::string name) {
            if (from == pid) callback(element, name);
        });
    {
        std::lock_guard lock(impl_->watchMutex);
        impl_->subscriptions.emplace(id, pid);
    }
    {
        std::lock_guard lock(impl_->events->mutex());
        impl_->listenToWatchedWindows();
    }
    impl_->pump->wake();
    return id;
}

void X11WindowAccessibility::unsubscribe(uint64_t id) {
    if (id == 0) return;
    {
        std::lock_guard lock(impl_->watchMutex);
        impl_->subscriptions.erase(id);
    }
    impl_->registry->remove(id);
}

}  // namespace tavlin
