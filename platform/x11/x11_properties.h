#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tavlin::x11 {

// Readers of other clients' window properties. Their owners are not to be trusted: each reader takes at
// most a bounded amount, and a value of another type or format, or of the wrong length, reads as absent.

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
