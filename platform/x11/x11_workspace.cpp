#include "platform/x11/x11_workspace.h"

#include <chrono>
#include <iterator>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "platform/x11/desktop_file_index.h"
#include "platform/x11/desktop_launcher.h"
#include "platform/x11/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tavlin {

namespace {

// Installed applications change rarely; a front-application query must not read every desktop file.
constexpr auto indexLifetime = std::chrono::seconds(30);

// Reads another client's property, at most `longs` 32-bit units of it (its owner is not to be
// trusted), and hands type, format, item count and data to `read` while they live.
template <class Read>
auto readProperty(::Display* display, ::Window window, Atom property, long longs, Atom requestedType,
                  Read read) -> decltype(read(Atom{}, 0, 0ul, static_cast<const unsigned char*>(nullptr))) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, longs, False, requestedType, &type, &format, &count,
                           &after, &data) != Success)
        return std::nullopt;
    auto result = data ? read(type, format, count, data) : std::nullopt;
    if (data) XFree(data);
    return result;
}

std::optional<std::string> textProperty(::Display* display, ::Window window, Atom property) {
    return readProperty(
        display, window, property, 256, AnyPropertyType,
        [](Atom, int format, unsigned long count, const unsigned char* data) {
            if (format != 8 || count == 0) return std::optional<std::string>();
            return std::optional<std::string>(std::string(reinterpret_cast<const char*>(data), count));
        });
}

std::optional<unsigned long> cardinalProperty(::Display* display, ::Window window, Atom property,
                                              Atom wantedType) {
    return readProperty(
        display, window, property, 1, wantedType,
        [&](Atom type, int format, unsigned long count, const unsigned char* data) {
            // Format 32 comes as an array of long, whatever the size of long.
            if (type != wantedType || format != 32 || count != 1) return std::optional<unsigned long>();
            return std::optional<unsigned long>(*reinterpret_cast<const unsigned long*>(data));
        });
}

// A desktop-file id as a window names it, without a trailing ".desktop".
std::string withoutDesktopSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    return id;
}

struct FrontWindow {
    int32_t pid = 0;
    std::string className;
    std::string hintedID;
};

}  // namespace

struct X11Workspace::Impl {
    std::unique_ptr<x11::Connection> connection;
    // Asked for once, in one round trip.
    enum { activeWindow, wmPID, gtkApplicationID, kdeDesktopFile, atomCount };
    Atom atoms[atomCount] = {};
    struct Index {
        std::shared_ptr<const DesktopFileIndex> index;
        std::chrono::steady_clock::time_point builtAt;
    };
    Guarded<Index> index;

    std::shared_ptr<const DesktopFileIndex> desktopFiles() {
        const auto now = std::chrono::steady_clock::now();
        auto current = index.snapshot();
        if (current.index && now - current.builtAt < indexLifetime) return current.index;
        // Built outside the lock; two callers that miss together both build, the later one stays.
        auto fresh = std::make_shared<const DesktopFileIndex>();
        index.withLock([&](Index& i) { i = {fresh, now}; });
        return fresh;
    }

    std::optional<FrontWindow> frontWindow() {
        std::lock_guard lock(connection->mutex());
        ::Display* display = connection->display();
        const auto active = cardinalProperty(display, connection->root(), atoms[activeWindow], XA_WINDOW);
        if (!active || *active == 0) return std::nullopt;
        const ::Window window = *active;
        FrontWindow front;
        if (const auto pid = cardinalProperty(display, window, atoms[wmPID], XA_CARDINAL);
            pid && *pid > 0 && *pid <= 0x7FFFFFFF)
            front.pid = static_cast<int32_t>(*pid);
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            if (hint.res_class) front.className = hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        for (Atom hint : {atoms[gtkApplicationID], atoms[kdeDesktopFile]}) {
            if (auto id = textProperty(display, window, hint); id && !id->empty()) {
                front.hintedID = withoutDesktopSuffix(std::move(*id));
                break;
            }
        }
        return front;
    }
};

X11Workspace::X11Workspace() : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("workspace");
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    char* names[] = {const_cast<char*>("_NET_ACTIVE_WINDOW"), const_cast<char*>("_NET_WM_PID"),
                     const_cast<char*>("_GTK_APPLICATION_ID"), const_cast<char*>("_KDE_NET_WM_DESKTOP_FILE")};
    static_assert(std::size(names) == Impl::atomCount);
    XInternAtoms(impl_->connection->display(), names, Impl::atomCount, False, impl_->atoms);
}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::available() const {
    return impl_->connection != nullptr;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    if (!impl_->connection) return std::nullopt;
    const auto front = impl_->frontWindow();
    if (!front) return std::nullopt;
    RunningApplication app;
    app.pid = front->pid;
    const auto files = impl_->desktopFiles();
    const DesktopEntry* entry = nullptr;
    if (!front->hintedID.empty()) {
        app.identifier = front->hintedID;
        entry = files->byID(front->hintedID);
    } else if ((entry = files->byWindowClass(front->className))) {
        app.identifier = entry->id;
    } else {
        app.identifier = front->className;
    }
    app.name = entry && !entry->name.empty() ? entry->name : front->className;
    return app;
}

std::optional<std::string> X11Workspace::launchApplication(const std::filesystem::path& desktopFile) {
    return launchDesktopFile(desktopFile);
}

}  // namespace tavlin
