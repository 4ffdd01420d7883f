#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tavlin::x11 {

// Readers of other clients' window properties. Their owners are not to be trusted: each reader takes at
// most a bounded amount, and a value of another type or format, or of the wrong length, reads as absent.

// A property as the server sent it: type None when the window has no such property. 8-bit items arrive
// as bytes, 32-bit ones as longs cut to 32 bits; other formats carry no items.
struct PropertyValue {
    Atom type = 0;
    int format = 0;
    std::string bytes;
    std::vector<unsigned long> items;
};

// How much of a text property is read: 1 KiB.
inline constexpr long textPropertyLongs = 256;

// The interpretations of a read value, absent or empty when the read failed (`value` absent) or the
// value does not fit. They serve the single reads below and the batched reads alike.
std::optional<std::string> textOf(const std::optional<PropertyValue>& value);
std::optional<std::vector<unsigned long>> cardinalsOf(const std::optional<PropertyValue>& value, Atom type,
                                                      unsigned long count);
std::optional<unsigned long> cardinalOf(const std::optional<PropertyValue>& value, Atom type);
std::vector<unsigned long> listOf(const std::optional<PropertyValue>& value, Atom type, unsigned long limit);

// At most `longs` 32-bit units of a property, of `type` (AnyPropertyType for any); absent when the
// request failed.
std::optional<PropertyValue> readProperty(::Display* display, ::Window window, Atom property, long longs,
                                          Atom type);

// An 8-bit text property (STRING, UTF8_STRING...), at most 1 KiB of it; absent when empty.
std::optional<std::string> textProperty(::Display* display, ::Window window, Atom property);

// The first `count` 32-bit items of a property of the given type, when it has at least that many.
// Format 32 arrives as longs, whatever their size; the values are cut to 32 bits.
std::optional<std::vector<unsigned long>> cardinalsProperty(::Display* display, ::Window window,
                                                            Atom property, Atom type, unsigned long count);

// A property of one 32-bit item of the given type.
std::optional<unsigned long> cardinalProperty(::Display* display, ::Window window, Atom property, Atom type);

// Every 32-bit item of a property of the given type, at most `limit` of them.
std::vector<unsigned long> cardinalList(::Display* display, ::Window window, Atom property, Atom type,
                                        unsigned long limit);

// Sends an EWMH request about `window` (the root window for requests about the desktop) to the
// window manager.
void sendRootMessage(::Display* display, ::Window root, ::Window window, Atom messageType,
                     std::initializer_list<long> data);

}  // namespace tavlin::x11
