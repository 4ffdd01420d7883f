#include "platform/x11/x11_properties.h"

#include <algorithm>

#include "platform/x11/x11_property_batch.h"

namespace tavlin::x11 {

std::optional<std::string> textOf(const std::optional<PropertyValue>& value) {
    if (!value || value->format != 8 || value->bytes.empty()) return std::nullopt;
    return value->bytes;
}

std::optional<std::vector<unsigned long>> cardinalsOf(const std::optional<PropertyValue>& value, Atom type,
                                                      unsigned long count) {
    if (!value || value->type != type || value->format != 32 || value->items.size() < count)
        return std::nullopt;
    return std::vector<unsigned long>(value->items.begin(), value->items.begin() + long(count));
}

std::optional<unsigned long> cardinalOf(const std::optional<PropertyValue>& value, Atom type) {
    const auto values = cardinalsOf(value, type, 1);
    if (!values) return std::nullopt;
    return values->front();
}

std::vector<unsigned long> listOf(const std::optional<PropertyValue>& value, Atom type, unsigned long limit) {
    if (!value || value->type != type || value->format != 32) return {};
    const auto count = long(std::min<size_t>(value->items.size(), limit));
    return {value->items.begin(), value->items.begin() + count};
}

std::optional<PropertyValue> readProperty(::Display* display, ::Window window, Atom property, long longs,
                                          Atom requestedType) {
    RequestBatch batch(display);
    return batch.takeProperty(batch.property(window, property, requestedType, longs));
}

std::optional<std::string> textProperty(::Display* display, ::Window window, Atom property) {
    return textOf(readProperty(display, window, property, textPropertyLongs, AnyPropertyType));
}

std::optional<std::vector<unsigned long>> cardinalsProperty(::Display* display, ::Window window,
                                                            Atom property, Atom type, unsigned long count) {
    return cardinalsOf(readProperty(display, window, property, long(count), type), type, count);
}

std::optional<unsigned long> cardinalProperty(::Display* display, ::Window window, Atom property, Atom type) {
    return cardinalOf(readProperty(display, window, property, 1, type), type);
}

std::vector<unsigned long> cardinalList(::Display* display, ::Window window, Atom property, Atom type,
                                        unsigned long limit) {
    return listOf(readProperty(display, window, property, long(limit), type), type, limit);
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
