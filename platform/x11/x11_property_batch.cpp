#include "platform/x11/x11_property_batch.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace tavlin::x11 {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

RequestBatch::RequestBatch(::Display* display) : connection_(XGetXCBConnection(display)) {}

RequestBatch::~RequestBatch() {
    for (size_t i = 0; i < sequences_.size(); ++i)
        if (!taken_[i]) xcb_discard_reply(connection_, sequences_[i]);
}

RequestBatch::Ticket RequestBatch::add(unsigned sequence) {
    sequences_.push_back(sequence);
    taken_.push_back(false);
    return {sequences_.size() - 1};
}

RequestBatch::Ticket RequestBatch::property(::Window window, Atom property, Atom type, long longs) {
    return add(xcb_get_property(connection_, 0, xcb_window_t(window), xcb_atom_t(property), xcb_atom_t(type),
                                0, uint32_t(longs))
                   .sequence);
}

RequestBatch::Ticket RequestBatch::attributes(::Window window) {
    return add(xcb_get_window_attributes(connection_, xcb_window_t(window)).sequence);
}

RequestBatch::Ticket RequestBatch::geometry(::Window window) {
    return add(xcb_get_geometry(connection_, xcb_drawable_t(window)).sequence);
}

RequestBatch::Ticket RequestBatch::translation(::Window from, ::Window to) {
    return add(xcb_translate_coordinates(connection_, xcb_window_t(from), xcb_window_t(to), 0, 0).sequence);
}

std::optional<unsigned> RequestBatch::claim(Ticket ticket) {
    if (ticket.index >= sequences_.size() || taken_[ticket.index]) return std::nullopt;
    taken_[ticket.index] = true;
    return sequences_[ticket.index];
}

// Waits for the reply of a claimed request through its typed reader; nullptr when the request failed.
template <class Cookie, class Read>
auto RequestBatch::wait(Ticket ticket, Read read) {
    using ReplyType = std::remove_pointer_t<decltype(read(nullptr, Cookie{}, nullptr))>;
    const auto sequence = claim(ticket);
    if (!sequence) return Reply<ReplyType>();
    xcb_generic_error_t* error = nullptr;
    Reply<ReplyType> reply(read(connection_, Cookie{*sequence}, &error));
    std::free(error);
    return reply;
}

std::optional<PropertyValue> RequestBatch::takeProperty(Ticket ticket) {
    const auto reply = wait<xcb_get_property_cookie_t>(ticket, xcb_get_property_reply);
    if (!reply) return std::nullopt;
    PropertyValue value;
    value.type = reply->type;
    value.format = reply->format;
    const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    if (value.format == 8) {
        value.bytes.assign(reinterpret_cast<const char*>(data), size_t(length));
    } else if (value.format == 32) {
        const auto* items = reinterpret_cast<const uint32_t*>(data);
        value.items.assign(items, items + length / 4);
    }
    return value;
}

std::optional<bool> RequestBatch::takeViewable(Ticket ticket) {
    const auto reply = wait<xcb_get_window_attributes_cookie_t>(ticket, xcb_get_window_attributes_reply);
    if (!reply) return std::nullopt;
    return reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<GeometryReply> RequestBatch::takeGeometry(Ticket ticket) {
    const auto reply = wait<xcb_get_geometry_cookie_t>(ticket, xcb_get_geometry_reply);
    if (!reply) return std::nullopt;
    return GeometryReply{reply->x, reply->y, reply->width, reply->height, reply->border_width};
}

std::optional<std::pair<int, int>> RequestBatch::takeTranslation(Ticket ticket) {
    const auto reply = wait<xcb_translate_coordinates_cookie_t>(ticket, xcb_translate_coordinates_reply);
    if (!reply || !reply->same_screen) return std::nullopt;
    return std::pair<int, int>{reply->dst_x, reply->dst_y};
}

}  // namespace tavlin::x11
