#pragma once

// Internal to the X11 backends: include only from their sources.

#include <memory>

#include <xkbcommon/xkbcommon.h>

namespace tavlin::x11 {

// Owning handles of xkbcommon's objects.
struct XkbKeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct XkbStateFree {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
struct XkbContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
using XkbKeymapHandle = std::unique_ptr<xkb_keymap, XkbKeymapFree>;
using XkbStateHandle = std::unique_ptr<xkb_state, XkbStateFree>;
using XkbContextHandle = std::unique_ptr<xkb_context, XkbContextFree>;

}  // namespace tavlin::x11
