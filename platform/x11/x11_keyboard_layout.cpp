#include "platform/x11/x11_keyboard_layout.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/guarded.h"
#include "base/logger.h"
#include "platform/x11/x11_key_map.h"
#include "platform/x11/x11_xkb_handles.h"

#include <xcb/xcb.h>
// The XKB protocol header names a member `explicit`, a keyword in C++.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace tavlin {

namespace {

constexpr int virtualKeyCount = 128;

// The character of every virtual key at shift levels 0 and 1; 0 where there is none.
using CharacterTable = std::array<std::array<char16_t, 2>, virtualKeyCount>;

bool isDeadKey(xkb_keysym_t sym) {
    return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek;
}

// One UTF-16 unit a keysym types, or 0.
char16_t singleUnit(xkb_keysym_t sym) {
    if (sym == XKB_KEY_NoSymbol || isDeadKey(sym)) return 0;
    const uint32_t cp = xkb_keysym_to_utf32(sym);
    if (cp == 0 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return static_cast<char16_t>(cp);
}

std::vector<std::string> splitOnCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

}  // namespace

struct X11KeyboardLayout::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int32_t deviceID = -1;
    uint8_t xkbEventBase = 0;
    xcb_atom_t rulesNamesAtom = 0;
    x11::XkbContextHandle context;
    bool ready = false;
    int wakeFD = -1;
    std::thread thread;

    struct Answers {
        bool loaded = false;
        std::string layoutID;
        CharacterTable table{};
        xkb_layout_index_t group = 0;
        bool operator==(const Answers& other) const {
            return loaded == other.loaded && layoutID == other.layoutID && table == other.table;
        }
    };
    struct State {
        Answers answers;
        bool stopping = false;
    };
    Guarded<State> state;
    // Held while the callback runs, so that once setOnChange returns the callback it replaced is
    // neither running nor called again; recursive, so the callback may replace itself.
    std::recursive_mutex callbackMutex;
    ChangeCallback onChange;

    ~Impl() {
        if (thread.joinable()) {
            state.withLock([](State& s) { s.stopping = true; });
            wake();
            thread.join();
        }
        if (wakeFD >= 0) ::close(wakeFD);
        if (connection) xcb_disconnect(connection);
    }

    void wake() const {
        if (wakeFD < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFD, &one, sizeof one);
    }

    // With `onlyIfExists`, XCB_ATOM_NONE for a name nobody interned.
    xcb_atom_t atom(const std::string& name, bool onlyIfExists = false) const {
        auto* reply = xcb_intern_atom_reply(connection,
                                            xcb_intern_atom(connection, onlyIfExists ? 1 : 0,
                                                            static_cast<uint16_t>(name.size()), name.c_str()),
                                            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return value;
    }

    // The root window's record of the rules, model, layouts, variants and options the keymap was made
    // from, as setxkbmap and the server leave it; empty when absent.
    std::vector<std::string> rulesNames() const {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, rulesNamesAtom, XCB_ATOM_STRING, 0, 1024),
            nullptr);
        std::vector<std::string> names;
        if (reply && reply->format == 8) {
            const char* data = static_cast<const char*>(xcb_get_property_value(reply));
            const int length = xcb_get_property_value_length(reply);
            std::string current;
            for (int i = 0; i < length; ++i) {
                if (data[i] == '\0') {
                    names.push_back(current);
                    current.clear();
                } else {
                    current += data[i];
                }
            }
            if (!current.empty()) names.push_back(current);
        }
        free(reply);
        return names;
    }

    std::string layoutName(xkb_keymap* keymap, xkb_layout_index_t group) const {
        const auto names = rulesNames();
        if (names.size() >= 3) {
            const auto layouts = splitOnCommas(names[2]);
            const auto variants = names.size() >= 4 ? splitOnCommas(names[3]) : std::vector<std::string>{};
            if (group < layouts.size() && !layouts[group].empty()) {
                const std::string variant = group < variants.size() ? variants[group] : std::string();
                return variant.empty() ? layouts[group] : layouts[group] + "(" + variant + ")";
            }
        }
        // A server that keeps no names: the keymap's own description of the group.
        const char* name = xkb_keymap_layout_get_name(keymap, group);
        return name ? name : "";
    }

    Answers read() const {
        Answers answers;
        x11::XkbKeymapHandle keymap(
            xkb_x11_keymap_new_from_device(context.get(), connection, deviceID, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap) return answers;
        x11::XkbStateHandle live(xkb_x11_state_new_from_device(keymap.get(), connection, deviceID));
        if (!live) return answers;
        answers.loaded = true;
        answers.group = xkb_state_serialize_layout(live.get(), XKB_STATE_LAYOUT_EFFECTIVE);
        answers.layoutID = layoutName(keymap.get(), answers.group);
        // Key positions are evdev numbers; a keymap numbered otherwise has no key where we look.
        if (xkb_keymap_key_by_name(keymap.get(), "ESC") != x11::placedXKeyCode(0x35)) return answers;
        // A state of our own, so the user's held or locked modifiers do not colour the answers.
        x11::XkbStateHandle probe(xkb_state_new(keymap.get()));
        const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
        for (int level = 0; level < 2; ++level) {
            const xkb_mod_mask_t mods = level == 1 && shift != XKB_MOD_INVALID ? (1u << shift) : 0;
            xkb_state_update_mask(probe.get(), mods, 0, 0, 0, 0, answers.group);
            for (int key = 0; key < virtualKeyCount; ++key) {
                if (const auto keycode = x11::placedXKeyCode(static_cast<uint16_t>(key)))
                    answers.table[key][level] = singleUnit(xkb_state_key_get_one_sym(probe.get(), *keycode));
            }
        }
        return answers;
    }

    // Reads the keymap again; reports when any answer changed.
    void refresh() {
        Answers fresh = read();
        const bool changed = state.withLock([&](State& s) {
            const bool changed = !(fresh == s.answers);
            s.answers = std::move(fresh);
            return changed;
        });
        if (!changed) return;
        std::lock_guard lock(callbackMutex);
        if (const ChangeCallback callback = onChange) callback();
    }

    // Whether a keymap change touches a key at a virtual key's place; remaps of other keycodes (the
    // poster's spare keys) cannot change an answer.
    static bool touchesPlacedKeys(const xcb_xkb_map_notify_event_t& e) {
        if (e.nTypes != 0 || e.virtualMods != 0) return true;
        const std::pair<unsigned, unsigned> ranges[] = {
            {e.firstKeySym, e.nKeySyms},          {e.firstKeyAct, e.nKeyActs},
            {e.firstKeyBehavior, e.nKeyBehavior}, {e.firstKeyExplicit, e.nKeyExplicit},
            {e.firstModMapKey, e.nModMapKeys},    {e.firstVModMapKey, e.nVModMapKeys},
        };
        for (const auto& [first, count] : ranges)
            for (unsigned code = first; code < first + count; ++code)
                if (x11::isPlacedXKeyCode(code)) return true;
        return false;
    }

    // Whether an event may change an answer.
    bool mayChangeAnswers(const xcb_generic_event_t& event) {
        const uint8_t type = event.response_type & 0x7F;
        if (type == XCB_PROPERTY_NOTIFY)
            return reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == rulesNamesAtom;
        if (type != xkbEventBase) return false;
        switch (reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event).xkbType) {
            case XCB_XKB_NEW_KEYBOARD_NOTIFY:
                return reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event).deviceID ==
                       deviceID;
            case XCB_XKB_MAP_NOTIFY:
                return touchesPlacedKeys(reinterpret_cast<const xcb_xkb_map_notify_event_t&>(event));
            case XCB_XKB_STATE_NOTIFY: {
                const auto group = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event).group;
                return state.withLock([&](State& s) { return s.answers.group != group; });
            }
            default:
                return false;
        }
    }

    void run() {
        const int xFD = xcb_get_file_descriptor(connection);
        for (;;) {
            if (state.withLock([](State& s) { return s.stopping; })) return;
            bool changed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                changed = mayChangeAnswers(*event) || changed;
                free(event);
            }
            if (xcb_connection_has_error(connection)) return;  // the server went away
            if (changed) {
                // Its round trips may have queued events that the socket no longer shows.
                refresh();
                continue;
            }
            pollfd fds[2] = {{xFD, POLLIN, 0}, {wakeFD, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] const ssize_t got = ::read(wakeFD, &count, sizeof count);
            }
        }
    }

    bool open() {
        int screen = 0;
        connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection)) {
            logFor("platform").error("keyboard layout: no X display to connect to; the layout is unknown");
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return false;
        root = it.data->root;
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                         nullptr, nullptr, &xkbEventBase, nullptr)) {
            logFor("platform").error("keyboard layout: the X server has no usable XKB extension");
            return false;
        }
        deviceID = xkb_x11_get_core_keyboard_device_id(connection);
        context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (deviceID < 0 || !context) return false;
        rulesNamesAtom = atom("_XKB_RULES_NAMES");

        constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                    XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        constexpr uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                      XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                      XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                      XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        constexpr uint16_t groupParts =
            XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.affectState = groupParts;
        details.stateDetails = groupParts;
        xcb_void_cookie_t selected =
            xcb_xkb_select_events_aux_checked(connection, static_cast<xcb_xkb_device_spec_t>(deviceID),
                                              events, 0, 0, mapParts, mapParts, &details);
        const uint32_t propertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &propertyMask);
        if (xcb_generic_error_t* error = xcb_request_check(connection, selected)) {
            free(error);
            logFor("platform").error("keyboard layout: the X server refused keyboard events");
            return false;
        }
        return true;
    }
};

X11KeyboardLayout::X11KeyboardLayout() : impl_(std::make_unique<Impl>()) {
    if (!impl_->open()) return;
    impl_->wakeFD = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFD < 0) return;
    // Selected before the first read, so no change between the two goes unseen.
    Impl::Answers first = impl_->read();
    impl_->ready = first.loaded;
    impl_->state.withLock([&](Impl::State& s) { s.answers = std::move(first); });
    if (!impl_->ready) {
        logFor("platform").error("keyboard layout: the X server's keymap cannot be read");
        return;
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

X11KeyboardLayout::~X11KeyboardLayout() = default;

bool X11KeyboardLayout::available() const {
    return impl_->ready;
}

std::string X11KeyboardLayout::layoutID() {
    return impl_->state.withLock([](Impl::State& s) { return s.answers.layoutID; });
}

bool X11KeyboardLayout::isInputMethodActive() {
    if (!impl_->ready) return false;
    const char* modifiers = std::getenv("XMODIFIERS");
    if (!modifiers) return false;
    const std::string value = modifiers;
    const auto at = value.find("@im=");
    if (at == std::string::npos) return false;
    std::string name = value.substr(at + 4);
    name = name.substr(0, name.find('@'));
    if (name.empty() || name == "none") return false;
    const xcb_atom_t server = impl_->atom("@server=" + name, true);
    if (server == XCB_ATOM_NONE) return false;
    auto* reply = xcb_get_selection_owner_reply(impl_->connection,
                                                xcb_get_selection_owner(impl_->connection, server), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    // These round trips may have queued the thread's events where its poll does not look.
    impl_->wake();
    return owned;
}

std::optional<char16_t> X11KeyboardLayout::character(uint16_t virtualKey, bool shifted) {
    if (virtualKey >= virtualKeyCount) return std::nullopt;
    const char16_t unit =
        impl_->state.withLock([&](Impl::State& s) { return s.answers.table[virtualKey][shifted ? 1 : 0]; });
    if (unit == 0) return std::nullopt;
    return unit;
}

void X11KeyboardLayout::setOnChange(ChangeCallback callback) {
    std::lock_guard lock(impl_->callbackMutex);
    impl_->onChange = std::move(callback);
}

}  // namespace tavlin
