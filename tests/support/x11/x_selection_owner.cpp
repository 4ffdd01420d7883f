#include "tests/support/x11/x_selection_owner.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <map>

#include "platform/x11/x11_connection.h"

namespace tavlin {

namespace {

std::string slice(const XSelectionOwner::Offer& offer, int64_t from, int64_t count) {
    std::string out(size_t(count), '\0');
    for (int64_t i = 0; i < count; ++i) out[size_t(i)] = char((offer.fill + from + i) & 0xFF);
    return out;
}

}  // namespace

struct XSelectionOwner::Impl {
    std::unique_ptr<x11::Connection> connection;
    std::vector<Offer> offers;
    int64_t chunk = 0;
    Window window = 0;
    Atom clipboard = 0;
    Atom targets = 0;
    Atom incr = 0;
    std::vector<Atom> offerAtoms;
    // INCR transfers under way, by requestor and property: the offer and how far it got.
    struct Transfer {
        size_t offer = 0;
        Atom type = 0;
        int64_t sent = 0;
        bool finished = false;
    };
    std::map<std::pair<Window, Atom>, Transfer> transfers;
};

int XSelectionOwner::conversions(const std::string& target) const {
    std::lock_guard lock(countsLock_);
    const auto found = conversions_.find(target);
    return found == conversions_.end() ? 0 : found->second;
}

std::string XSelectionOwner::bytesOf(const Offer& offer) {
    return slice(offer, 0, offer.size);
}

XSelectionOwner::XSelectionOwner(std::vector<Offer> offers, int64_t chunkBytes)
    : impl_(std::make_unique<Impl>()) {
    impl_->offers = std::move(offers);
    impl_->chunk = chunkBytes;
    impl_->connection = x11::Connection::open("selection owner");
    if (!impl_->connection) return;
    ::Display* d = impl_->connection->display();
    impl_->clipboard = XInternAtom(d, "CLIPBOARD", False);
    impl_->targets = XInternAtom(d, "TARGETS", False);
    impl_->incr = XInternAtom(d, "INCR", False);
    for (const auto& offer : impl_->offers) impl_->offerAtoms.push_back(XInternAtom(d, offer.target.c_str(), False));
    impl_->window = XCreateSimpleWindow(d, impl_->connection->root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, impl_->clipboard, impl_->window, CurrentTime);
    owns_ = XGetSelectionOwner(d, impl_->clipboard) == impl_->window;
    XSync(d, False);
    stopFD_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

XSelectionOwner::~XSelectionOwner() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFD_, &one, sizeof one);
        thread_.join();
    }
    if (stopFD_ >= 0) ::close(stopFD_);
    if (impl_->connection) {
        std::lock_guard lock(impl_->connection->mutex());
        XDestroyWindow(impl_->connection->display(), impl_->window);
        XSync(impl_->connection->display(), False);
    }
}

void XSelectionOwner::run() {
    ::Display* d = impl_->connection->display();
    auto notify = [&](const XSelectionRequestEvent& request, Atom property) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = property;
        reply.xselection.time = request.time;
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    };
    auto sendChunk = [&](Window requestor, Atom property, Impl::Transfer& transfer) {
        const Offer& offer = impl_->offers[transfer.offer];
        const int64_t count = std::min(impl_->chunk, offer.size - transfer.sent);
        const std::string bytes = slice(offer, transfer.sent, count);
        XChangeProperty(d, requestor, property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        transfer.sent += count;
        sent_.fetch_add(count);
        // The empty chunk closes the transfer.
        if (count == 0) transfer.finished = true;
    };
    for (;;) {
        {
            std::lock_guard lock(impl_->connection->mutex());
            x11::ErrorTrap trap;
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent& request = event.xselectionrequest;
                    const Atom property = request.property == None ? request.target : request.property;
                    if (char* name = XGetAtomName(d, request.target)) {
                        std::lock_guard counting(countsLock_);
                        ++conversions_[name];
                        XFree(name);
                    }
                    const Answering answering = answering_.load();
                    if (answering == Answering::nothing) continue;
                    if (request.target == impl_->targets) {
                        std::vector<long> list{long(impl_->targets)};
                        for (const Atom atom : impl_->offerAtoms) list.push_back(long(atom));
                        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                        notify(request, property);
                        continue;
                    }
                    size_t index = 0;
                    while (index < impl_->offerAtoms.size() && impl_->offerAtoms[index] != request.target) ++index;
                    if (index == impl_->offerAtoms.size()) {
                        notify(request, None);
                        continue;
                    }
                    const Offer& offer = impl_->offers[index];
                    if (offer.size <= impl_->chunk && answering == Answering::targetsOnly) continue;
                    if (offer.size <= impl_->chunk) {
                        const std::string bytes = bytesOf(offer);
                        XChangeProperty(d, request.requestor, property, request.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                        sent_.fetch_add(offer.size);
                        notify(request, property);
                        continue;
                    }
                    // INCR: the size first; each chunk follows the requestor's deletion of the last.
                    XSelectInput(d, request.requestor, PropertyChangeMask);
                    const long size = long(offer.size);
                    XChangeProperty(d, request.requestor, property, impl_->incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    impl_->transfers[{request.requestor, property}] = {index, request.target, 0, false};
                    notify(request, property);
                } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                    const auto found = impl_->transfers.find({event.xproperty.window, event.xproperty.atom});
                    if (found == impl_->transfers.end()) continue;
                    if (found->second.finished) {
                        impl_->transfers.erase(found);
                        continue;
                    }
                    // Stops in the middle: the first chunk went, nothing more does.
                    if (answering_.load() != Answering::everything && found->second.sent > 0) continue;
                    sendChunk(found->first.first, found->first.second, found->second);
                }
            }
            XFlush(d);
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stopFD_, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[1].revents & POLLIN) return;
    }
}

}  // namespace tavlin
