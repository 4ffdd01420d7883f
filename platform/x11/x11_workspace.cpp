#include "platform/x11/x11_workspace.h"

#include <map>
#include <string>

#include "base/guarded.h"
#include "platform/x11/desktop_file_index.h"
#include "platform/x11/desktop_launcher.h"
#include "base/main_thread.h"
#include "platform/processes.h"
#include "platform/workspace_observers.h"
#include "platform/x11/x11_client_scan.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>

namespace tavlin {

namespace {

// A process with managed windows: its frontmost window, preferring one the user works in.
struct PidWindow {
    x11::WindowIdentity identity;
    ::Window window = 0;
    bool regular = false;
};

}  // namespace

struct X11Workspace::Impl {
    std::unique_ptr<x11::Connection> connection;
    x11::EwmhAtoms atoms;
    x11::ApplicationNamer namer;
    std::shared_ptr<MainThreadDispatcher> mainThread;
    std::shared_ptr<WorkspaceObservers> observers = std::make_shared<WorkspaceObservers>();
    std::unique_ptr<x11::Connection> events;
    std::unique_ptr<x11::EventPump> pump;  // last: it stops before the rest goes

    // Each pid with managed windows, in the order of its frontmost window; the windows are read in
    // one pass.
    std::vector<PidWindow> pids() {
        std::lock_guard lock(connection->mutex());
        ::Display* display = connection->display();
        const std::vector<::Window> stacking = x11::stackingFrontToBack(display, connection->root(), atoms);
        struct Asked {
            ::Window window;
            x11::IdentityAsk identity;
            x11::Ticket kind;
        };
        x11::RequestBatch batch(display);
        std::vector<Asked> asked;
        asked.reserve(stacking.size());
        for (::Window window : stacking)
            asked.push_back(
                {window, x11::askIdentity(batch, window, atoms), x11::askKind(batch, window, atoms)});
        std::vector<PidWindow> result;
        std::map<int32_t, size_t> seen;
        for (const Asked& a : asked) {
            const ::Window window = a.window;
            x11::WindowIdentity identity = x11::takeIdentity(batch, a.identity);
            if (identity.pid == 0) continue;
            const bool regular = x11::isRegularKind(x11::takeKind(batch, a.kind, atoms));
            const auto found = seen.find(identity.pid);
            if (found == seen.end()) {
                seen.emplace(identity.pid, result.size());
                result.push_back({std::move(identity), window, regular});
            } else if (regular && !result[found->second].regular) {
                // Named by its frontmost window the user works in.
                result[found->second] = {std::move(identity), window, true};
            }
        }
        return result;
    }

    enum class Change { activation, space, stacking };

    void deliver(Change change) {
        auto dispatcher = mainThread ? mainThread : MainThread::installed();
        if (!dispatcher) return;
        std::weak_ptr<WorkspaceObservers> weak = observers;
        dispatcher->post([weak, change] {
            auto o = weak.lock();
            if (!o) return;
            switch (change) {
                case Change::activation: o->notifyActivation(); break;
                case Change::space: o->notifySpaceChange(); break;
                case Change::stacking: o->notifyStacking(); break;
            }
        });
    }

    void watchRoot() {
        events = x11::Connection::open("workspace");
        if (!events) return;
        Atom active = 0, desktop = 0, stacking = 0;
        {
            std::lock_guard lock(events->mutex());
            // Maps of the root's children: a new window, managed or not, lands on top.
            XSelectInput(events->display(), events->root(), PropertyChangeMask | SubstructureNotifyMask);
            XFlush(events->display());
            active = atoms[x11::EwmhAtoms::activeWindow];
            desktop = atoms[x11::EwmhAtoms::currentDesktop];
            stacking = XInternAtom(events->display(), "_NET_CLIENT_LIST_STACKING", False);
        }
        pump = std::make_unique<x11::EventPump>(*events, [this, active, desktop, stacking](XEvent& event) {
            if (event.type == MapNotify) {
                if (event.xmap.event == event.xmap.window) return;  // the root itself
                deliver(Change::stacking);
                return;
            }
            if (event.type != PropertyNotify) return;
            if (event.xproperty.atom == active) deliver(Change::activation);
            if (event.xproperty.atom == desktop) deliver(Change::space);
            if (event.xproperty.atom == stacking) deliver(Change::stacking);
        });
    }
};

X11Workspace::X11Workspace(std::shared_ptr<MainThreadDispatcher> mainThread)
    : impl_(std::make_unique<Impl>()) {
    impl_->mainThread = std::move(mainThread);
    impl_->connection = x11::Connection::open("workspace");
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->atoms.intern(impl_->connection->display());
    }
    impl_->watchRoot();
}

X11Workspace::~X11Workspace() {
    impl_->pump.reset();
}

bool X11Workspace::available() const {
    return impl_->connection != nullptr;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    if (!impl_->connection) return std::nullopt;
    x11::WindowIdentity identity;
    {
        std::lock_guard lock(impl_->connection->mutex());
        ::Display* display = impl_->connection->display();
        const auto active = x11::cardinalProperty(display, impl_->connection->root(),
                                                  impl_->atoms[x11::EwmhAtoms::activeWindow], XA_WINDOW);
        if (!active || *active == 0) return std::nullopt;
        identity = x11::readIdentity(display, *active, impl_->atoms);
    }
    return impl_->namer.name(identity);
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    if (!impl_->connection) return {};
    std::vector<RunningApplication> apps;
    for (const PidWindow& entry : impl_->pids()) {
        RunningApplication app = impl_->namer.name(entry.identity);
        app.regular = entry.regular;
        apps.push_back(std::move(app));
    }
    return apps;
}

bool X11Workspace::activate(int32_t pid) {
    if (!impl_->connection || pid <= 0) return false;
    ::Window target = 0;
    for (const PidWindow& entry : impl_->pids()) {
        if (entry.identity.pid == pid) target = entry.window;
    }
    if (target == 0) return false;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->connection->display();
    if (!x11::windowManagerRunning(display, impl_->connection->root(), impl_->atoms)) return false;
    // Its desktop first: a window manager may ignore activating a window on a desktop not shown.
    x11::showDesktopOf(display, impl_->connection->root(), target, impl_->atoms);
    // Source 2: the request comes from a pager, which the window manager obeys without focus-stealing rules.
    x11::sendRootMessage(display, impl_->connection->root(), target,
                         impl_->atoms[x11::EwmhAtoms::activeWindow], {2, CurrentTime, 0});
    return true;
}

Workspace::ObserverID X11Workspace::addActivationObserver(ChangeCallback callback) {
    return impl_->observers->addActivation(std::move(callback));
}

Workspace::ObserverID X11Workspace::addSpaceChangeObserver(ChangeCallback callback) {
    return impl_->observers->addSpaceChange(std::move(callback));
}

Workspace::ObserverID X11Workspace::addStackingObserver(ChangeCallback callback) {
    return impl_->observers->addStacking(std::move(callback));
}

void X11Workspace::removeObserver(ObserverID id) {
    impl_->observers->remove(id);
}

std::optional<std::string> X11Workspace::launchApplication(const std::filesystem::path& desktopFile) {
    return launchDesktopFile(desktopFile);
}

std::optional<std::string> X11Workspace::openLocation(const std::filesystem::path& location) {
    return platform::launchDetached({"xdg-open", location.string()});
}

}  // namespace tavlin
