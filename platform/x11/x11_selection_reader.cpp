#include "platform/x11/x11_selection_reader.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>

#include "platform/x11/x11_connection.h"

namespace tavlin {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

Deadline after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The targets an owner offers its text as, best first; all but STRING are UTF-8.
constexpr std::string_view textTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};

bool isTextTarget(std::string_view name) {
    return std::ranges::find(textTargets, name) != std::end(textTargets) || name == "TEXT";
}

std::string utf8OfLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A property's type and its length in bytes, without its contents.
struct PropertyShape {
    Atom type = 0;
    int format = 0;
    int64_t bytes = 0;
};

}  // namespace

struct X11SelectionReader::Impl {
    std::unique_ptr<x11::Connection> connection;
    // One read at a time: each uses the one property name on a window of its own.
    std::mutex reading;
    Atom clipboard = 0;
    Atom targets = 0;
    Atom incr = 0;
    Atom property = 0;
    double answerTimeout = defaultAnswerTimeout;

    ::Display* display() const { return connection->display(); }

    Atom atom(const std::string& name) {
        std::lock_guard lock(connection->mutex());
        return XInternAtom(display(), name.c_str(), False);
    }

    // Waits for an event that `wanted` accepts; other events of the connection are ours alone and
    // are dropped.
    bool waitFor(Deadline deadline, const std::function<bool(const XEvent&)>& wanted, XEvent& event) {
        ::Display* d = display();
        for (;;) {
            while (XPending(d) > 0) {
                XNextEvent(d, &event);
                if (wanted(event)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd socket{ConnectionNumber(d), POLLIN, 0};
            ::poll(&socket, 1, int(std::min<int64_t>(left.count(), 250)));
        }
    }

    PropertyShape shapeOf(Window window) {
        PropertyShape shape;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display(), window, property, 0, 0, False, AnyPropertyType, &shape.type,
                               &shape.format, &items, &remaining, &data) == Success) {
            shape.bytes = int64_t(remaining);
        }
        if (data) XFree(data);
        return shape;
    }

    // The whole property, deleted as it is taken unless `keep`: bytes for format 8, the low bytes of
    // each item for the others (Xlib hands 32-bit items as longs).
    std::optional<std::string> take(Window window, int64_t bytes, bool keep = false) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const long words = long(std::min<int64_t>((bytes + 3) / 4 + 1, LONG_MAX / 4));
        if (XGetWindowProperty(display(), window, property, 0, words, keep ? False : True, AnyPropertyType, &type, &format,
                               &items, &remaining, &data) != Success) {
            return std::nullopt;
        }
        std::string out;
        if (data && format == 8) {
            out.assign(reinterpret_cast<const char*>(data), items);
        } else if (data && format == 16) {
            const auto* values = reinterpret_cast<const short*>(data);
            for (unsigned long i = 0; i < items; ++i) out.append(reinterpret_cast<const char*>(&values[i]), 2);
        } else if (data && format == 32) {
            const auto* values = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < items; ++i) {
                const auto value = uint32_t(values[i]);
                out.append(reinterpret_cast<const char*>(&value), 4);
            }
        }
        if (data) XFree(data);
        return out;
    }

    // One conversion of the CLIPBOARD selection to `target`, at most maxBytes of it.
    PasteboardData convert(Atom target, int64_t maxBytes) {
        std::lock_guard serial(reading);
        std::lock_guard lock(connection->mutex());
        x11::ErrorTrap trap;
        ::Display* d = display();
        const Window window = XCreateSimpleWindow(d, connection->root(), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, window, PropertyChangeMask);
        XConvertSelection(d, clipboard, target, property, window, CurrentTime);
        XFlush(d);
        auto result = transfer(window, maxBytes);
        // Destroying the window ends an INCR transfer that was not taken to its end.
        XDestroyWindow(d, window);
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent stale;
            XNextEvent(d, &stale);
        }
        return result;
    }

    PasteboardData transfer(Window window, int64_t maxBytes) {
        const Deadline whole = after(transferTimeout);
        XEvent event;
        const bool answered = waitFor(
            std::min(whole, after(answerTimeout)),
            [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window; },
            event);
        // No answer is not a refusal: the owner (or its absence, which the server answers for) refuses
        // by answering without a property.
        if (!answered) return PasteboardData::failure();
        if (event.xselection.property == None) return PasteboardData::absent();

        const PropertyShape shape = shapeOf(window);
        if (shape.type == None) return PasteboardData::absent();
        if (shape.type != incr) {
            if (shape.bytes > maxBytes) return PasteboardData::over(shape.bytes);
            auto bytes = take(window, shape.bytes);
            if (!bytes) return PasteboardData::failure();
            return PasteboardData::within(std::move(*bytes));
        }

        // INCR: the property holds the owner's lower bound of the size; the transfer starts when it
        // is deleted, so a transfer too large is never started.
        int64_t announced = 0;
        if (auto bound = take(window, shape.bytes, true); bound && bound->size() >= 4) {
            uint32_t value = 0;
            std::copy_n(bound->data(), 4, reinterpret_cast<char*>(&value));
            announced = int64_t(value);
        }
        if (announced > maxBytes) return PasteboardData::over(announced);
        XDeleteProperty(display(), window, property);
        XFlush(display());
        std::string out;
        for (;;) {
            const bool arrived = waitFor(
                std::min(whole, after(answerTimeout)),
                [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window &&
                           e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                },
                event);
            // An owner that stops sending leaves the representation unknown.
            if (!arrived) return PasteboardData::failure();
            const PropertyShape chunk = shapeOf(window);
            if (int64_t(out.size()) + chunk.bytes > maxBytes)
                return PasteboardData::over(std::max(announced, int64_t(out.size()) + chunk.bytes));
            auto bytes = take(window, chunk.bytes);
            if (!bytes) return PasteboardData::failure();
            XFlush(display());
            if (bytes->empty()) return PasteboardData::within(std::move(out));
            out += *bytes;
        }
    }

    // The owner's targets. failed: it did not answer; names absent: there is no owner, or it
    // refused the list.
    struct TargetList {
        bool failed = false;
        std::optional<std::vector<std::string>> names;
    };

    TargetList targetList() {
        auto list = convert(targets, 64 * 1024);
        if (list.failed()) return {true, std::nullopt};
        return {false, targetNames(list)};
    }

    std::optional<std::vector<std::string>> targetNames(const PasteboardData& list) {
        if (!list.ok()) return std::nullopt;
        std::vector<Atom> atoms;
        for (size_t at = 0; at + 4 <= list.bytes.size(); at += 4) {
            uint32_t value = 0;
            std::copy_n(list.bytes.data() + at, 4, reinterpret_cast<char*>(&value));
            if (value != 0) atoms.push_back(Atom(value));
        }
        std::vector<std::string> names;
        std::lock_guard lock(connection->mutex());
        x11::ErrorTrap trap;
        for (const Atom atom : atoms) {
            // An owner may list an atom that does not exist; it names nothing.
            char* name = XGetAtomName(display(), atom);
            if (!name) continue;
            names.emplace_back(name);
            XFree(name);
        }
        return names;
    }
};

X11SelectionReader::X11SelectionReader(double answerTimeout) : impl_(std::make_unique<Impl>()) {
    impl_->answerTimeout = answerTimeout;
    impl_->connection = x11::Connection::open("clipboard");
    if (!impl_->connection) return;
    ::Display* d = impl_->display();
    impl_->clipboard = XInternAtom(d, "CLIPBOARD", False);
    impl_->targets = XInternAtom(d, "TARGETS", False);
    impl_->incr = XInternAtom(d, "INCR", False);
    impl_->property = XInternAtom(d, "TAVLIN_CLIPBOARD_READ", False);
}

X11SelectionReader::~X11SelectionReader() = default;

bool X11SelectionReader::available() const {
    return impl_->connection != nullptr;
}

std::optional<std::vector<std::string>> X11SelectionReader::types() {
    if (!impl_->connection) return std::nullopt;
    const auto targets = impl_->targetList();
    if (targets.failed) return std::nullopt;
    std::vector<std::string> out;
    if (!targets.names) return out;
    const auto& names = targets.names;
    auto add = [&](std::string type) {
        if (std::ranges::find(out, type) == out.end()) out.push_back(std::move(type));
    };
    for (const auto& name : *names) {
        if (isTextTarget(name)) {
            add(std::string(pasteboard_type::text));
        } else if (name.find('/') != std::string::npos) {
            add(name);
        }
    }
    return out;
}

PasteboardData X11SelectionReader::read(std::string_view type, int64_t maxBytes) {
    if (!impl_->connection || maxBytes < 0) return PasteboardData::absent();
    if (type != pasteboard_type::text) {
        return impl_->convert(impl_->atom(std::string(type)), maxBytes);
    }
    // The owner's best text target; UTF8_STRING when it does not list them.
    std::string_view chosen = textTargets[0];
    const auto targets = impl_->targetList();
    if (targets.failed) return PasteboardData::failure();
    if (const auto& names = targets.names) {
        const auto best = std::ranges::find_if(textTargets, [&](std::string_view target) {
            return std::ranges::find(*names, target) != names->end();
        });
        if (best == std::end(textTargets)) return PasteboardData::absent();
        chosen = *best;
    }
    auto text = impl_->convert(impl_->atom(std::string(chosen)), maxBytes);
    if (!text.ok() || chosen != "STRING") return text;
    auto utf8 = utf8OfLatin1(text.bytes);
    if (int64_t(utf8.size()) > maxBytes) return PasteboardData::over(int64_t(utf8.size()));
    return PasteboardData::within(std::move(utf8));
}

}  // namespace tavlin
