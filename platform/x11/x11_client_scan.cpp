#include "platform/x11/x11_client_scan.h"

#include <iterator>

#include "platform/x11/desktop_file_index.h"
#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tavlin::x11 {

namespace {

// Installed applications change rarely.
constexpr auto indexLifetime = std::chrono::seconds(30);
// More managed windows than any session has; a larger list is cut, not trusted.
constexpr unsigned long maxClients = 4096;
constexpr unsigned long maxListedAtoms = 32;

// A desktop-file id as a window names it, without a trailing ".desktop".
std::string withoutDesktopSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    return id;
}

bool hasAtom(const std::vector<unsigned long>& list, Atom atom) {
    for (unsigned long item : list)
        if (item == atom) return true;
    return false;
}

}  // namespace

void EwmhAtoms::intern(::Display* display) {
    const char* names[] = {"_NET_SUPPORTING_WM_CHECK",
                           "_NET_CLIENT_LIST_STACKING",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_CURRENT_DESKTOP",
                           "_NET_NUMBER_OF_DESKTOPS",
                           "_NET_SHOWING_DESKTOP",
                           "_NET_WORKAREA",
                           "_NET_WM_PID",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_WINDOW_OPACITY",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_STATE",
                           "_NET_WM_DESKTOP",
                           "_NET_FRAME_EXTENTS",
                           "_GTK_APPLICATION_ID",
                           "_KDE_NET_WM_DESKTOP_FILE",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_STATE_ABOVE",
                           "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_WM_WINDOW_TYPE_DOCK",
                           "_NET_WM_WINDOW_TYPE_UTILITY",
                           "_NET_WM_WINDOW_TYPE_TOOLBAR",
                           "_NET_WM_WINDOW_TYPE_MENU",
                           "_NET_WM_WINDOW_TYPE_SPLASH",
                           "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                           "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_COMBO",
                           "_NET_WM_WINDOW_TYPE_DND"};
    static_assert(std::size(names) == count);
    XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
}

bool windowManagerRunning(::Display* display, ::Window root, const EwmhAtoms& atoms) {
    const auto check = cardinalProperty(display, root, atoms[EwmhAtoms::supportingWMCheck], XA_WINDOW);
    if (!check || *check == 0) return false;
    const auto self = cardinalProperty(display, *check, atoms[EwmhAtoms::supportingWMCheck], XA_WINDOW);
    return self && *self == *check;
}

std::vector<::Window> stackingFrontToBack(::Display* display, ::Window root, const EwmhAtoms& atoms) {
    // The property lists bottom to top.
    const auto list =
        cardinalList(display, root, atoms[EwmhAtoms::clientListStacking], XA_WINDOW, maxClients);
    std::vector<::Window> windows;
    windows.reserve(list.size());
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it != 0) windows.push_back(*it);
    return windows;
}

WindowIdentity readIdentity(::Display* display, ::Window window, const EwmhAtoms& atoms) {
    WindowIdentity identity;
    if (const auto pid = cardinalProperty(display, window, atoms[EwmhAtoms::wmPID], XA_CARDINAL);
        pid && *pid > 0 && *pid <= 0x7FFFFFFF)
        identity.pid = static_cast<int32_t>(*pid);
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_class) identity.className = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    for (Atom property : {atoms[EwmhAtoms::gtkApplicationID], atoms[EwmhAtoms::kdeDesktopFile]}) {
        if (auto id = textProperty(display, window, property); id && !id->empty()) {
            identity.hintedID = withoutDesktopSuffix(std::move(*id));
            break;
        }
    }
    return identity;
}

WindowKind readKind(::Display* display, ::Window window, const EwmhAtoms& atoms) {
    using A = EwmhAtoms;
    // The list is in order of preference: the first type this program knows decides.
    for (unsigned long type :
         cardinalList(display, window, atoms[A::wmWindowType], XA_ATOM, maxListedAtoms)) {
        if (type == atoms[A::typeNormal]) return WindowKind::normal;
        if (type == atoms[A::typeDialog]) return WindowKind::dialog;
        if (type == atoms[A::typeDesktop]) return WindowKind::desktop;
        if (type == atoms[A::typeDock]) return WindowKind::dock;
        if (type == atoms[A::typeNotification]) return WindowKind::notification;
        if (type == atoms[A::typeUtility] || type == atoms[A::typeToolbar] || type == atoms[A::typeMenu] ||
            type == atoms[A::typeSplash])
            return WindowKind::floating;
        if (type == atoms[A::typeTooltip] || type == atoms[A::typePopupMenu] ||
            type == atoms[A::typeDropdownMenu] || type == atoms[A::typeCombo] || type == atoms[A::typeDnd])
            return WindowKind::popup;
    }
    return WindowKind::normal;
}

std::optional<OuterFrame> readOuterFrame(::Display* display, ::Window root, ::Window window,
                                        const EwmhAtoms& atoms) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child)) return std::nullopt;

    OuterFrame frame;
    frame.mapped = attributes.map_state == IsViewable;
    frame.border = attributes.border_width;
    // Decorations around the client, as the window manager reports them; absurd values count as none.
    if (const auto extents =
            cardinalsProperty(display, window, atoms[EwmhAtoms::frameExtents], XA_CARDINAL, 4)) {
        const auto& e = *extents;
        if (e[0] < 0x10000 && e[1] < 0x10000 && e[2] < 0x10000 && e[3] < 0x10000) {
            frame.left = double(e[0]);
            frame.right = double(e[1]);
            frame.top = double(e[2]);
            frame.bottom = double(e[3]);
        }
    }
    const double border = frame.border;
    frame.rootFrame = {rootX - border - frame.left, rootY - border - frame.top,
                       attributes.width + 2 * border + frame.left + frame.right,
                       attributes.height + 2 * border + frame.top + frame.bottom};
    return frame;
}

std::optional<ClientRecord> readClient(::Display* display, ::Window root, ::Window window,
                                       const EwmhAtoms& atoms) {
    using A = EwmhAtoms;
    const auto frame = readOuterFrame(display, root, window, atoms);
    if (!frame) return std::nullopt;

    ClientRecord client;
    client.window = window;
    client.identity = readIdentity(display, window, atoms);
    if (auto name = textProperty(display, window, atoms[A::wmName])) {
        client.title = std::move(*name);
    } else if (auto legacy = textProperty(display, window, XA_WM_NAME)) {
        client.title = std::move(*legacy);
    }
    if (const auto opacity = cardinalProperty(display, window, atoms[A::wmWindowOpacity], XA_CARDINAL))
        client.alpha = double(*opacity) / double(0xFFFFFFFFul);
    client.kind = readKind(display, window, atoms);
    const auto states = cardinalList(display, window, atoms[A::wmState], XA_ATOM, maxListedAtoms);
    client.hidden = hasAtom(states, atoms[A::stateHidden]);
    client.keepAbove = hasAtom(states, atoms[A::stateAbove]);
    client.desktop = cardinalProperty(display, window, atoms[A::wmDesktop], XA_CARDINAL);
    client.mapped = frame->mapped;
    client.rootFrame = frame->rootFrame;
    return client;
}

bool showDesktopOf(::Display* display, ::Window root, ::Window window, const EwmhAtoms& atoms) {
    // Windows on every desktop (0xFFFFFFFF) and those that name none are shown wherever the user is.
    constexpr unsigned long allDesktops = 0xFFFFFFFFul;
    const auto desktop = cardinalProperty(display, window, atoms[EwmhAtoms::wmDesktop], XA_CARDINAL);
    if (!desktop || *desktop == allDesktops) return false;
    const auto count = cardinalProperty(display, root, atoms[EwmhAtoms::numberOfDesktops], XA_CARDINAL);
    if (count && *desktop >= *count) return false;
    const auto current = cardinalProperty(display, root, atoms[EwmhAtoms::currentDesktop], XA_CARDINAL);
    if (current && *current == *desktop) return false;
    sendRootMessage(display, root, root, atoms[EwmhAtoms::currentDesktop], {long(*desktop), CurrentTime});
    return true;
}

ApplicationNamer::ApplicationNamer() = default;
ApplicationNamer::~ApplicationNamer() = default;

std::shared_ptr<const DesktopFileIndex> ApplicationNamer::index() {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        if (index_ && now - builtAt_ < indexLifetime) return index_;
    }
    // Built outside the lock; two callers that miss together both build, the later one stays.
    auto fresh = std::make_shared<const DesktopFileIndex>();
    std::lock_guard lock(mutex_);
    index_ = fresh;
    builtAt_ = now;
    return fresh;
}

RunningApplication ApplicationNamer::name(const WindowIdentity& identity) {
    RunningApplication app;
    app.pid = identity.pid;
    const auto files = index();
    const DesktopEntry* entry = nullptr;
    if (!identity.hintedID.empty()) {
        app.identifier = identity.hintedID;
        entry = files->byID(identity.hintedID);
    } else if ((entry = files->byWindowClass(identity.className))) {
        app.identifier = entry->id;
    } else {
        app.identifier = identity.className;
    }
    app.name = entry && !entry->name.empty() ? entry->name : identity.className;
    return app;
}

}  // namespace tavlin::x11
