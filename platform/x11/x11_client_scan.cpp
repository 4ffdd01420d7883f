#include "platform/x11/x11_client_scan.h"

#include <iterator>

#include "base/strings.h"
#include "platform/x11/desktop_file_index.h"
#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tavlin::x11 {

namespace {

// More managed windows than any session has; a larger list is cut, not trusted.
constexpr unsigned long maxClients = 4096;
constexpr unsigned long maxListedAtoms = 32;
// As much of WM_CLASS as Xlib's own reader takes.
constexpr long classLongs = 8192;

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
    RequestBatch batch(display);
    return takeStacking(batch, askStacking(batch, root, atoms));
}

Ticket askStacking(RequestBatch& batch, ::Window root, const EwmhAtoms& atoms) {
    return batch.property(root, atoms[EwmhAtoms::clientListStacking], XA_WINDOW, maxClients);
}

std::vector<::Window> takeStacking(RequestBatch& batch, Ticket ticket) {
    // The property lists bottom to top.
    const auto list = listOf(batch.takeProperty(ticket), XA_WINDOW, maxClients);
    std::vector<::Window> windows;
    windows.reserve(list.size());
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it != 0) windows.push_back(*it);
    return windows;
}

Ticket askPID(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms) {
    return batch.property(window, atoms[EwmhAtoms::wmPID], XA_CARDINAL, 1);
}

int32_t takePID(RequestBatch& batch, Ticket ticket) {
    const auto pid = cardinalOf(batch.takeProperty(ticket), XA_CARDINAL);
    return pid && *pid > 0 && *pid <= 0x7FFFFFFF ? static_cast<int32_t>(*pid) : 0;
}

IdentityAsk askIdentity(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms) {
    return {askPID(batch, window, atoms), batch.property(window, XA_WM_CLASS, XA_STRING, classLongs),
            batch.property(window, atoms[EwmhAtoms::gtkApplicationID], AnyPropertyType, textPropertyLongs),
            batch.property(window, atoms[EwmhAtoms::kdeDesktopFile], AnyPropertyType, textPropertyLongs)};
}

WindowIdentity takeIdentity(RequestBatch& batch, const IdentityAsk& ask) {
    WindowIdentity identity;
    identity.pid = takePID(batch, ask.pid);
    // WM_CLASS holds the instance name and the class, each ended by a NUL.
    if (const auto value = batch.takeProperty(ask.windowClass);
        value && value->type == XA_STRING && value->format == 8) {
        const std::string& bytes = value->bytes;
        if (const size_t end = bytes.find('\0'); end != std::string::npos) {
            const std::string rest = bytes.substr(end + 1);
            identity.className = rest.substr(0, rest.find('\0'));
        }
    }
    for (Ticket ticket : {ask.gtkID, ask.kdeFile}) {
        if (auto id = textOf(batch.takeProperty(ticket)); id && !id->empty()) {
            // A desktop-file id as a window names it, without a trailing ".desktop".
            identity.hintedID = std::string(withoutSuffix(*id, ".desktop"));
            break;
        }
    }
    return identity;
}

Ticket askKind(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms) {
    return batch.property(window, atoms[EwmhAtoms::wmWindowType], XA_ATOM, maxListedAtoms);
}

WindowKind takeKind(RequestBatch& batch, Ticket ticket, const EwmhAtoms& atoms) {
    using A = EwmhAtoms;
    // The list is in order of preference: the first type this program knows decides.
    for (unsigned long type : listOf(batch.takeProperty(ticket), XA_ATOM, maxListedAtoms)) {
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

TitleAsk askTitle(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms) {
    return {batch.property(window, atoms[EwmhAtoms::wmName], AnyPropertyType, textPropertyLongs),
            batch.property(window, XA_WM_NAME, AnyPropertyType, textPropertyLongs)};
}

std::string takeTitle(RequestBatch& batch, const TitleAsk& ask) {
    if (auto name = textOf(batch.takeProperty(ask.name))) return std::move(*name);
    return textOf(batch.takeProperty(ask.legacyName)).value_or("");
}

Ticket askStates(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms) {
    return batch.property(window, atoms[EwmhAtoms::wmState], XA_ATOM, maxListedAtoms);
}

std::vector<unsigned long> takeStates(RequestBatch& batch, Ticket ticket) {
    return listOf(batch.takeProperty(ticket), XA_ATOM, maxListedAtoms);
}

Ticket askDesktop(RequestBatch& batch, ::Window window, const EwmhAtoms& atoms) {
    return batch.property(window, atoms[EwmhAtoms::wmDesktop], XA_CARDINAL, 1);
}

std::optional<unsigned long> takeDesktop(RequestBatch& batch, Ticket ticket) {
    return cardinalOf(batch.takeProperty(ticket), XA_CARDINAL);
}

FrameAsk askOuterFrame(RequestBatch& batch, ::Window root, ::Window window, const EwmhAtoms& atoms) {
    return {batch.attributes(window), batch.geometry(window), batch.translation(window, root),
            batch.property(window, atoms[EwmhAtoms::frameExtents], XA_CARDINAL, 4)};
}

std::optional<OuterFrame> takeOuterFrame(RequestBatch& batch, const FrameAsk& ask) {
    const auto viewable = batch.takeViewable(ask.attributes);
    const auto geometry = batch.takeGeometry(ask.geometry);
    const auto origin = batch.takeTranslation(ask.translation);
    if (!viewable || !geometry || !origin) return std::nullopt;

    OuterFrame frame;
    frame.mapped = *viewable;
    frame.border = geometry->border;
    // Decorations around the client, as the window manager reports them; absurd values count as none.
    if (const auto extents = cardinalsOf(batch.takeProperty(ask.extents), XA_CARDINAL, 4)) {
        const auto& e = *extents;
        if (e[0] < 0x10000 && e[1] < 0x10000 && e[2] < 0x10000 && e[3] < 0x10000) {
            frame.left = double(e[0]);
            frame.right = double(e[1]);
            frame.top = double(e[2]);
            frame.bottom = double(e[3]);
        }
    }
    const double border = frame.border;
    frame.rootFrame = {origin->first - border - frame.left, origin->second - border - frame.top,
                       geometry->width + 2 * border + frame.left + frame.right,
                       geometry->height + 2 * border + frame.top + frame.bottom};
    return frame;
}

ClientAsk askClient(RequestBatch& batch, ::Window root, ::Window window, const EwmhAtoms& atoms) {
    using A = EwmhAtoms;
    ClientAsk ask;
    ask.window = window;
    ask.frame = askOuterFrame(batch, root, window, atoms);
    ask.identity = askIdentity(batch, window, atoms);
    ask.title = askTitle(batch, window, atoms);
    ask.opacity = batch.property(window, atoms[A::wmWindowOpacity], XA_CARDINAL, 1);
    ask.kind = askKind(batch, window, atoms);
    ask.states = askStates(batch, window, atoms);
    ask.desktop = askDesktop(batch, window, atoms);
    return ask;
}

std::optional<ClientRecord> takeClient(RequestBatch& batch, const ClientAsk& ask, const EwmhAtoms& atoms) {
    using A = EwmhAtoms;
    const auto frame = takeOuterFrame(batch, ask.frame);
    if (!frame) return std::nullopt;

    ClientRecord client;
    client.window = ask.window;
    client.identity = takeIdentity(batch, ask.identity);
    client.title = takeTitle(batch, ask.title);
    if (const auto opacity = cardinalOf(batch.takeProperty(ask.opacity), XA_CARDINAL))
        client.alpha = double(*opacity) / double(0xFFFFFFFFul);
    client.kind = takeKind(batch, ask.kind, atoms);
    const auto states = takeStates(batch, ask.states);
    client.hidden = hasAtom(states, atoms[A::stateHidden]);
    client.keepAbove = hasAtom(states, atoms[A::stateAbove]);
    client.desktop = takeDesktop(batch, ask.desktop);
    client.mapped = frame->mapped;
    client.rootFrame = frame->rootFrame;
    return client;
}

WindowIdentity readIdentity(::Display* display, ::Window window, const EwmhAtoms& atoms) {
    RequestBatch batch(display);
    return takeIdentity(batch, askIdentity(batch, window, atoms));
}

WindowKind readKind(::Display* display, ::Window window, const EwmhAtoms& atoms) {
    RequestBatch batch(display);
    return takeKind(batch, askKind(batch, window, atoms), atoms);
}

std::optional<OuterFrame> readOuterFrame(::Display* display, ::Window root, ::Window window,
                                         const EwmhAtoms& atoms) {
    RequestBatch batch(display);
    return takeOuterFrame(batch, askOuterFrame(batch, root, window, atoms));
}

std::optional<ClientRecord> readClient(::Display* display, ::Window root, ::Window window,
                                       const EwmhAtoms& atoms) {
    RequestBatch batch(display);
    return takeClient(batch, askClient(batch, root, window, atoms), atoms);
}

std::vector<ClientRecord> readClients(::Display* display, ::Window root, const std::vector<::Window>& windows,
                                      const EwmhAtoms& atoms) {
    RequestBatch batch(display);
    std::vector<ClientAsk> asks;
    asks.reserve(windows.size());
    for (::Window window : windows) asks.push_back(askClient(batch, root, window, atoms));
    std::vector<ClientRecord> clients;
    clients.reserve(windows.size());
    for (const ClientAsk& ask : asks)
        if (auto client = takeClient(batch, ask, atoms)) clients.push_back(std::move(*client));
    return clients;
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
    // The session's folders are looked up each time, as the environment names them.
    const std::vector<std::filesystem::path> folders = DesktopFileIndex::applicationFolders();
    std::shared_ptr<DesktopFileIndexCache> cache;
    {
        std::lock_guard lock(mutex_);
        if (!cache_ || cache_->folders() != folders) cache_ = DesktopFileIndexCache::shared(folders);
        cache = cache_;
    }
    return cache->current();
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
