#include "platform/x11/x11_properties.h"

#include <algorithm>

namespace tavlin::x11 {

namespace {

// Reads at most `longs` 32-bit units of a property and hands type, format, item count and data to `read`
// while they live.
template <class Read>
auto readProperty(::Display* display, ::Window window, Atom property, long longs, Atom requestedType,
                  Read read) -> decltype(read(Atom{}, 0, 0ul, static_cast<const unsigned char*>(nullptr))) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, longs, False, requestedType, &type, &format, &count,
                           &after, &data) != Success)
        return {};
    auto result = data ? read(type, format, count, data) : decltype(read(type, format, count, data)){};
    if (data) XFree(data);
    return result;
}

}  // namespace

std::optional<std::string> textProperty(::Display* display, ::Window window, Atom property) {
    return readProperty(
        display, window, property, 256, AnyPropertyType,
        [](Atom, int format, unsigned long count, const unsigned char* data) {
            if (format != 8 || count == 0) return std::optional<std::string>();
            return std::optional<std::string>(std::string(reinterpret_cast<const char*>(data), count));
        });
}

std::optional<std::vector<unsigned long>> cardinalsProperty(::Display* display, ::Window window,
                                                            Atom property, Atom wantedType,
                                                            unsigned long wanted) {
    return readProperty(display, window, property, long(wanted), wantedType,
                        [&](Atom type, int format, unsigned long count, const unsigned char* data) {
                            using Result = std::optional<std::vector<unsigned long>>;
                            if (type != wantedType || format != 32 || count < wanted) return Result();
                            const auto* items = reinterpret_cast<const unsigned long*>(data);
                            std::vector<unsigned long> values(items, items + wanted);
                            for (unsigned long& v : values) v &= 0xFFFFFFFFul;
                            return Result(std::move(values));
                        });
}

std::optional<unsigned long> cardinalProperty(::Display* display, ::Window window, Atom property, Atom type) {
    auto values = cardinalsProperty(display, window, property, type, 1);
    if (!values) return std::nullopt;
    return values->front();
}

std::vector<unsigned long> cardinalList(::Display* display, ::Window window, Atom property, Atom wantedType,
                                        unsigned long limit) {
    return readProperty(display, window, property, long(limit), wantedType,
                        [&](Atom type, int format, unsigned long count, const unsigned char* data) {
                            if (type != wantedType || format != 32) return std::vector<unsigned long>();
                            const auto* items = reinterpret_cast<const unsigned long*>(data);
                            std::vector<unsigned long> values(items, items + std::min(count, limit));
                            for (unsigned long& v : values) v &= 0xFFFFFFFFul;
                            return values;
                        });
}

void sendRootMessage(::Display* display, ::Window root, ::Window window, Atom messageType,
                     std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    int i = 0;
    for (long value : data) {
        if (i == 5) break;
        event.xclient.data.l[i++] = value;
    }
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

}  // namespace tavlin::x11
