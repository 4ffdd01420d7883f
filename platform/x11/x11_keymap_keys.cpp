#include "platform/x11/x11_keymap_keys.h"

#include <unordered_map>
#include <utility>

#include "base/logger.h"
#include "platform/x11/x11_xkb_handles.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace tavlin::x11 {

namespace {

bool isKeypadSymbol(xkb_keysym_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

// A level modifier: the key that sets it and the modifiers it sets while held.
struct LevelKey {
    unsigned keyCode = 0;
    xkb_mod_mask_t mask = 0;
};

}  // namespace

struct KeymapKeys::Impl {
    Connection& connection;
    KeyPredicate isLent;
    bool usable = false;
    int xkbEventBase = 0;
    int32_t deviceID = -1;
    XkbContextHandle context;
    XkbKeymapHandle keymap;
    bool keymapStale = true;
    bool toldUnreadable = false;

    // The table of the last (locked modifiers, group) it was built for.
    bool tableStale = true;
    unsigned tableLocked = 0;
    unsigned tableGroup = 0;
    std::unordered_map<uint32_t, Stroke> strokes;

    Impl(Connection& c, KeyPredicate lent) : connection(c), isLent(std::move(lent)) {}

    ::Display* display() const { return connection.display(); }

    bool open() {
        int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display(), &opcode, &xkbEventBase, &errorBase, &major, &minor)) return false;
        xcb_connection_t* xcb = XGetXCBConnection(display());
        if (!xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                         nullptr))
            return false;
        deviceID = xkb_x11_get_core_keyboard_device_id(xcb);
        context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (deviceID < 0 || !context) return false;
        constexpr unsigned long events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        return XkbSelectEvents(display(), XkbUseCoreKbd, events, events);
    }

    // Whether a keymap change reaches a key of the keymap's own, rather than only keycodes lent for
    // the moment.
    bool touchesOwnKeys(const XkbMapNotifyEvent& e) const {
        if (e.num_types != 0 || e.vmods != 0) return true;
        const std::pair<int, int> ranges[] = {
            {e.first_key_sym, e.num_key_syms},           {e.first_key_act, e.num_key_acts},
            {e.first_key_behavior, e.num_key_behaviors}, {e.first_key_explicit, e.num_key_explicit},
            {e.first_modmap_key, e.num_modmap_keys},     {e.first_vmodmap_key, e.num_vmodmap_keys},
        };
        for (const auto& [first, count] : ranges)
            for (int code = first; code < first + count; ++code)
                if (!isLent(static_cast<unsigned>(code))) return true;
        return false;
    }

    void readKeymap() {
        keymapStale = false;
        tableStale = true;
        keymap.reset(xkb_x11_keymap_new_from_device(context.get(), XGetXCBConnection(display()), deviceID,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap && !toldUnreadable) {
            toldUnreadable = true;
            logFor("platform")
                .error("event poster: the X keymap cannot be read; text goes on spare keycodes");
        }
    }

    // The first key whose symbol without modifiers in `group` is `sym`, with what it sets when held.
    std::optional<LevelKey> levelKey(xkb_keysym_t sym, xkb_layout_index_t group) const {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap.get());
             code <= xkb_keymap_max_keycode(keymap.get()); ++code) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap.get(), code, group, 0, &syms) != 1 || syms[0] != sym)
                continue;
            XkbStateHandle probe(xkb_state_new(keymap.get()));
            if (!probe) return std::nullopt;
            xkb_state_update_mask(probe.get(), 0, 0, 0, 0, 0, group);
            xkb_state_update_key(probe.get(), code, XKB_KEY_DOWN);
            const xkb_mod_mask_t mask = xkb_state_serialize_mods(probe.get(), XKB_STATE_MODS_DEPRESSED);
            if (mask != 0) return LevelKey{code, mask};
        }
        return std::nullopt;
    }

    void buildTable(unsigned locked, unsigned group) {
        tableStale = false;
        tableLocked = locked;
        tableGroup = group;
        strokes.clear();
        XkbStateHandle state(xkb_state_new(keymap.get()));
        if (!state) return;
        struct Level {
            xkb_mod_mask_t mask;
            std::vector<unsigned> keys;
        };
        // Fewer modifiers first, so a character on several levels takes the plainest.
        std::vector<Level> levels = {{0, {}}};
        const auto shift = levelKey(XKB_KEY_Shift_L, group);
        const auto third = levelKey(XKB_KEY_ISO_Level3_Shift, group);
        if (shift) levels.push_back({shift->mask, {shift->keyCode}});
        if (third) levels.push_back({third->mask, {third->keyCode}});
        if (shift && third) levels.push_back({shift->mask | third->mask, {shift->keyCode, third->keyCode}});
        const xkb_keycode_t first = xkb_keymap_min_keycode(keymap.get());
        const xkb_keycode_t last = xkb_keymap_max_keycode(keymap.get());
        // The keypad's keys only for what no other key types: programs may read them as keypad keys.
        for (const bool keypad : {false, true}) {
            for (const Level& level : levels) {
                xkb_state_update_mask(state.get(), level.mask, 0, locked, 0, 0, group);
                for (xkb_keycode_t code = first; code <= last; ++code) {
                    if (isLent(code)) continue;
                    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), code);
                    if (sym == XKB_KEY_NoSymbol || isKeypadSymbol(sym) != keypad) continue;
                    const uint32_t codePoint = xkb_state_key_get_utf32(state.get(), code);
                    if (codePoint != 0) strokes.try_emplace(codePoint, Stroke{code, level.keys});
                }
            }
        }
    }
};

KeymapKeys::KeymapKeys(Connection& connection, KeyPredicate isLent)
    : impl_(std::make_unique<Impl>(connection, std::move(isLent))) {
    impl_->usable = impl_->open();
    if (!impl_->usable)
        logFor("platform").error("event poster: the X server has no usable XKB; text goes on spare keycodes");
}

KeymapKeys::~KeymapKeys() = default;

std::optional<KeymapKeys::KeyboardState> KeymapKeys::keyboardState() {
    if (!impl_->usable) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(impl_->display(), XkbUseCoreKbd, &state) != Success) return std::nullopt;
    return KeyboardState{state.locked_mods, static_cast<unsigned>(state.group)};
}

std::optional<KeymapKeys::Stroke> KeymapKeys::find(uint32_t codePoint, KeyboardState state) {
    Impl& d = *impl_;
    if (!d.usable) return std::nullopt;
    if (d.keymapStale) d.readKeymap();
    if (!d.keymap) return std::nullopt;
    if (d.tableStale || d.tableLocked != state.lockedModifiers || d.tableGroup != state.group)
        d.buildTable(state.lockedModifiers, state.group);
    // Return types a line break.
    const auto found = d.strokes.find(codePoint == '\n' ? uint32_t('\r') : codePoint);
    if (found == d.strokes.end()) return std::nullopt;
    return found->second;
}

KeymapKeys::Change KeymapKeys::handle(const XEvent& event) {
    Impl& d = *impl_;
    if (!d.usable || event.type != d.xkbEventBase) return Change::none;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    switch (xkb.any.xkb_type) {
        case XkbNewKeyboardNotify:
            d.keymapStale = true;
            return Change::reloaded;
        case XkbMapNotify:
            if (!d.touchesOwnKeys(xkb.map)) return Change::lentKeys;
            d.keymapStale = true;
            return Change::reloaded;
        default:
            return Change::lentKeys;
    }
}

}  // namespace tavlin::x11
