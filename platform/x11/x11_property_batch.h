#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11/x11_properties.h"

struct xcb_connection_t;

namespace tavlin::x11 {

struct GeometryReply {
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0;
};

// A pass of reads sent back to back on a display's connection, their replies collected afterwards: the
// pass waits about one round trip instead of one per request. It lives within one hold of the
// connection's lock; replies not taken are dropped when it ends.
class RequestBatch {
  public:
    // A request's place in the batch; its reply is taken once.
    struct Ticket {
        size_t index = 0;
    };

    explicit RequestBatch(::Display* display);
    ~RequestBatch();
    RequestBatch(const RequestBatch&) = delete;
    RequestBatch& operator=(const RequestBatch&) = delete;

    // At most `longs` 32-bit units of a property, of `type` (AnyPropertyType for any).
    Ticket property(::Window window, Atom property, Atom type, long longs);
    Ticket attributes(::Window window);
    Ticket geometry(::Window window);
    // Where the origin of `from` lies in `to`.
    Ticket translation(::Window from, ::Window to);

    // Each waits for its own reply (sending what is queued first) and is absent when the request
    // failed, as it does for a window that has gone.
    std::optional<PropertyValue> takeProperty(Ticket ticket);
    // Whether the window is viewable: mapped, and its ancestors too.
    std::optional<bool> takeViewable(Ticket ticket);
    std::optional<GeometryReply> takeGeometry(Ticket ticket);
    // Absent too when the two windows are on different screens.
    std::optional<std::pair<int, int>> takeTranslation(Ticket ticket);

  private:
    Ticket add(unsigned sequence);
    // The sequence number of a request whose reply is not taken yet, marked taken.
    std::optional<unsigned> claim(Ticket ticket);
    template <class Cookie, class Read>
    auto wait(Ticket ticket, Read read);

    xcb_connection_t* connection_;
    std::vector<unsigned> sequences_;
    std::vector<bool> taken_;
};

}  // namespace tavlin::x11
