#include "platform/atspi/atspi_accessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "platform/atspi/atspi_mapping.h"

namespace tavlin {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint64_t ownBit = uint64_t(1) << 63;
// Handles kept before the oldest is let go.
constexpr size_t handleLimit = 4096;
// Calls waiting for the thread before more are refused.
constexpr size_t queueLimit = 256;
// How long an application that let a call time out reads as absent.
constexpr auto slowMemory = std::chrono::seconds(5);
constexpr int childLimit = 512;
constexpr int applicationLimit = 256;
constexpr double longestTimeout = 10;
// Processes whose last focused element is remembered.
constexpr size_t focusLimit = 64;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
struct GUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
struct ArrayFree {
    void operator()(GArray* p) const { g_array_free(p, TRUE); }
};
template <class T>
using Owned = std::unique_ptr<T, GUnref>;
using Text = std::unique_ptr<gchar, GFree>;

std::string text(Text value) { return value ? std::string(value.get()) : std::string(); }

double clampTimeout(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return Accessibility::defaultMessagingTimeout;
    return std::min(seconds, longestTimeout);
}

bool isTextRole(AtspiRole role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_DOCUMENT_TEXT || role == ATSPI_ROLE_EDITBAR;
}

bool isTopLevelRole(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_ALERT:
        case ATSPI_ROLE_FILE_CHOOSER:
        case ATSPI_ROLE_COLOR_CHOOSER:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct AtspiAccessibility::Core {
    struct Entry {
        AtspiAccessible* object = nullptr;  // one reference held
        int32_t pid = 0;
        // What a text says of itself once and for all, once read: whether it is a search field, and
        // whether it takes several lines.
        mutable std::optional<bool> searchBox;
        mutable std::optional<bool> multiLine;
    };

    // Shared with callers.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::unordered_map<uint64_t, double> timeouts;

    // Only the thread touches what follows.
    GMainContext* context = nullptr;
    bool busUp = false;
    SteadyClock::time_point nextProbe{};
    bool reachable = false;
    std::unordered_map<uint64_t, Entry> entries;
    std::unordered_map<AtspiAccessible*, uint64_t> ids;
    std::deque<uint64_t> order;
    uint64_t nextId = 1;
    std::unordered_map<int32_t, SteadyClock::time_point> slowUntil;
    double currentTimeout = Accessibility::defaultMessagingTimeout;
    // The element that last took the focus in each process (a reference held), and the process of
    // the latest one, from the applications' focus events.
    std::unordered_map<int32_t, Owned<AtspiAccessible>> lastFocus;
    int32_t lastFocusPid = 0;

    static Core& shared() {
        // Lives as long as the process: libatspi's state is process-wide too.
        static Core* core = [] {
            auto* c = new Core;
            std::thread([c] { c->run(); }).detach();
            return c;
        }();
        return *core;
    }

    void run() {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        // libatspi aborts inside libdbus when there is no bus to connect to, so it is only started
        // once the accessibility bus has been found.
        if (accessibilityBusAnswers()) {
            enableToolkitAccessibility();
            const int started = atspi_init();
            busUp = (started == 0 || started == 1) && atspi_get_a11y_bus() != nullptr;
            // The connection's messages are dispatched on this thread, never on a GUI loop.
            if (busUp) atspi_set_main_context(context);
            if (busUp) listenForFocus();
        }
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                wake.wait_for(lock, std::chrono::milliseconds(250), [&] { return !tasks.empty(); });
                if (!tasks.empty()) {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                }
            }
            if (task) task();
            while (g_main_context_iteration(context, FALSE)) {
            }
        }
    }

    void listenForFocus() {
        // Kept for the life of the process, as the thread is.
        AtspiEventListener* listener = atspi_event_listener_new(
            [](AtspiEvent* event, void* core) {
                static_cast<Core*>(core)->noteFocus(*event);
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            this, nullptr);
        GError* error = nullptr;
        atspi_event_listener_register(listener, "object:state-changed:focused", &error);
        g_clear_error(&error);
    }

    // Dispatched on the thread while it iterates its context.
    void noteFocus(const AtspiEvent& event) {
        if (!event.source) return;
        GError* error = nullptr;
        // Asked of the bus, not of the application: a stopped program does not hold this up.
        const guint pid = atspi_accessible_get_process_id(event.source, &error);
        g_clear_error(&error);
        if (pid == 0 || pid > uint32_t(INT32_MAX)) return;
        const auto it = lastFocus.find(int32_t(pid));
        if (event.detail1 == 0) {
            if (it != lastFocus.end() && it->second.get() == event.source) lastFocus.erase(it);
            return;
        }
        if (it == lastFocus.end() && lastFocus.size() >= focusLimit) lastFocus.erase(lastFocus.begin());
        g_object_ref(event.source);
        lastFocus[int32_t(pid)].reset(event.source);
        lastFocusPid = int32_t(pid);
    }

    // Whether the bus's accessibility bus launcher gives an address (or one is set).
    static bool accessibilityBusAnswers() {
        const char* set = std::getenv("AT_SPI_BUS_ADDRESS");
        if (set && *set) return true;
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!session || !*session) return false;
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!bus) return false;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        g_clear_error(&error);
        g_object_unref(bus);
        if (!reply) return false;
        g_variant_unref(reply);
        return true;
    }

    // Toolkits publish their trees only while the desktop says accessibility is on.
    static void enableToolkitAccessibility() {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            g_clear_error(&error);
            return;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
        bool enabled = false;
        if (reply) {
            GVariant* inner = nullptr;
            g_variant_get(reply, "(v)", &inner);
            if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(inner);
            if (inner) g_variant_unref(inner);
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        if (!enabled) {
            GVariant* set = g_dbus_connection_call_sync(
                bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
            if (set) g_variant_unref(set);
            g_clear_error(&error);
        }
        g_object_unref(bus);
    }

    // Runs `fn` on the thread with AT-SPI calls bounded by `timeout`; absent when the thread does not
    // answer within a guard above it.
    template <class T>
    std::optional<T> call(double timeout, std::function<std::optional<T>()> fn) {
        timeout = clampTimeout(timeout);
        auto promise = std::make_shared<std::promise<std::optional<T>>>();
        auto future = promise->get_future();
        {
            std::lock_guard lock(mutex);
            if (tasks.size() >= queueLimit) return std::nullopt;
            tasks.push_back([this, promise, timeout, fn = std::move(fn)] {
                currentTimeout = timeout;
                const int ms = std::max(1, int(std::lround(timeout * 1000)));
                atspi_set_timeout(ms, ms);
                promise->set_value(reachableNow() ? fn() : std::nullopt);
            });
        }
        wake.notify_one();
        const auto guard = std::chrono::duration<double>(timeout * 4 + 1);
        if (future.wait_for(guard) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    // Runs `fn` on the element's entry, bounded by the element's time-out; absent for ids that name
    // nothing (any more).
    template <class T, class F>
    std::optional<T> withEntry(AccessibilityElement element, F fn) {
        if ((element.id & ownBit) == 0) return std::nullopt;
        return call<T>(timeoutOf(element), [this, element, fn = std::move(fn)]() -> std::optional<T> {
            const Entry* entry = find(element);
            if (!entry) return std::nullopt;
            return fn(*entry);
        });
    }

    double timeoutOf(AccessibilityElement element) {
        std::lock_guard lock(mutex);
        auto it = timeouts.find(element.id);
        return it == timeouts.end() ? Accessibility::defaultMessagingTimeout : it->second;
    }

    // --- on the thread ---

    bool reachableNow() {
        if (!busUp) return false;
        if (reachable) return true;
        const auto now = SteadyClock::now();
        if (now < nextProbe) return false;
        nextProbe = now + std::chrono::seconds(2);
        GError* error = nullptr;
        Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (desktop) atspi_accessible_get_child_count(desktop.get(), &error);
        reachable = desktop && !error;
        g_clear_error(&error);
        return reachable;
    }

    bool isSlow(int32_t pid) {
        auto it = slowUntil.find(pid);
        if (it == slowUntil.end()) return false;
        if (SteadyClock::now() < it->second) return true;
        slowUntil.erase(it);
        return false;
    }

    // Runs one AT-SPI call for an element of `pid`; absent on an error. libatspi reports an
    // unanswered property read as an empty value rather than an error, so a call that used up the
    // time-out reads as absent too, and its application is remembered as slow.
    template <class F>
    auto ask(int32_t pid, F&& f) -> std::optional<decltype(f(static_cast<GError**>(nullptr)))> {
        if (isSlow(pid)) return std::nullopt;
        GError* error = nullptr;
        const auto start = SteadyClock::now();
        auto result = f(&error);
        const std::chrono::duration<double> spent = SteadyClock::now() - start;
        const bool timedOut = spent.count() >= currentTimeout * 0.9;
        if (timedOut && pid > 0) slowUntil[pid] = SteadyClock::now() + slowMemory;
        if (error) g_error_free(error);
        if (error || timedOut) {
            release(result);
            return std::nullopt;
        }
        return result;
    }

    // What libatspi hands over for a call whose answer is dropped: it still gives an empty string,
    // rectangle or range (freed with g_free) or an element (a reference).
    template <typename T>
    static void release(T& value) {
        if constexpr (std::is_same_v<T, AtspiAccessible*>) {
            if (value) g_object_unref(value);
        } else if constexpr (std::is_same_v<T, GHashTable*>) {
            if (value) g_hash_table_unref(value);
        } else if constexpr (std::is_pointer_v<T>) {
            g_free(value);
        }
    }

    // Takes the caller's reference on `object`.
    AccessibilityElement adopt(AtspiAccessible* object, int32_t pid) {
        if (auto it = ids.find(object); it != ids.end()) {
            g_object_unref(object);
            return {it->second};
        }
        const uint64_t id = ownBit | nextId++;
        entries[id] = {object, pid, std::nullopt, std::nullopt};
        ids[object] = id;
        order.push_back(id);
        while (order.size() > handleLimit) {
            const uint64_t old = order.front();
            order.pop_front();
            auto it = entries.find(old);
            if (it == entries.end()) continue;
            ids.erase(it->second.object);
            g_object_unref(it->second.object);
            entries.erase(it);
            std::lock_guard lock(mutex);
            timeouts.erase(old);
        }
        return {id};
    }

    const Entry* find(AccessibilityElement element) {
        auto it = entries.find(element.id);
        return it == entries.end() ? nullptr : &it->second;
    }

    // The applications on the desktop with their pids.
    std::vector<std::pair<Owned<AtspiAccessible>, int32_t>> applications() {
        std::vector<std::pair<Owned<AtspiAccessible>, int32_t>> apps;
        Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop) return apps;
        const auto count = ask(0, [&](GError** e) { return atspi_accessible_get_child_count(desktop.get(), e); });
        if (!count) return apps;
        for (int i = 0; i < std::min(*count, applicationLimit); ++i) {
            auto child = ask(0, [&](GError** e) { return atspi_accessible_get_child_at_index(desktop.get(), i, e); });
            if (!child || !*child) continue;
            Owned<AtspiAccessible> app(*child);
            // Names, states and children change without notice to us; roles and interfaces do not.
            atspi_accessible_set_cache_mask(app.get(), AtspiCache(ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES));
            GError* error = nullptr;
            const guint pid = atspi_accessible_get_process_id(app.get(), &error);
            g_clear_error(&error);
            if (pid == 0 || pid > uint32_t(INT32_MAX)) continue;
            apps.emplace_back(std::move(app), int32_t(pid));
        }
        return apps;
    }

    Owned<AtspiAccessible> applicationOf(int32_t pid) {
        for (auto& [app, appPid] : applications())
            if (appPid == pid) return std::move(app);
        return nullptr;
    }

    std::vector<Owned<AtspiAccessible>> children(AtspiAccessible* object, int32_t pid, int limit = childLimit) {
        std::vector<Owned<AtspiAccessible>> list;
        const auto count = ask(pid, [&](GError** e) { return atspi_accessible_get_child_count(object, e); });
        if (!count) return list;
        for (int i = 0; i < std::min(*count, limit); ++i) {
            auto child = ask(pid, [&](GError** e) { return atspi_accessible_get_child_at_index(object, i, e); });
            if (!child) break;
            if (*child) list.emplace_back(*child);
        }
        return list;
    }

    std::optional<AtspiRole> role(AtspiAccessible* object, int32_t pid) {
        return ask(pid, [&](GError** e) { return atspi_accessible_get_role(object, e); });
    }

    Owned<AtspiStateSet> states(AtspiAccessible* object) {
        // The state set holds no error of its own: an unanswered call gives an empty set.
        return Owned<AtspiStateSet>(atspi_accessible_get_state_set(object));
    }

    bool hasState(AtspiAccessible* object, AtspiStateType state) {
        Owned<AtspiStateSet> set = states(object);
        return set && atspi_state_set_contains(set.get(), state);
    }

    std::optional<Rect> extents(AtspiAccessible* object, int32_t pid) {
        Owned<AtspiComponent> component(atspi_accessible_get_component_iface(object));
        if (!component) return std::nullopt;
        auto rect = ask(pid, [&](GError** e) {
            return atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e);
        });
        if (!rect || !*rect) return std::nullopt;
        std::unique_ptr<AtspiRect, GFree> owned(*rect);
        if (owned->width < 0 || owned->height < 0) return std::nullopt;
        return Rect{double(owned->x), double(owned->y), double(owned->width), double(owned->height)};
    }

    std::vector<std::pair<Owned<AtspiAccessible>, Rect>> windowsOf(AtspiAccessible* app, int32_t pid) {
        std::vector<std::pair<Owned<AtspiAccessible>, Rect>> found;
        for (auto& window : children(app, pid)) {
            const auto r = role(window.get(), pid);
            if (!r || !isTopLevelRole(*r)) continue;
            if (!hasState(window.get(), ATSPI_STATE_SHOWING)) continue;
            const auto frame = extents(window.get(), pid);
            if (!frame) continue;
            found.emplace_back(std::move(window), *frame);
        }
        return found;
    }

    // The showing top-level windows that hold a point, active ones first, each with its process.
    struct WindowHit {
        Owned<AtspiAccessible> window;
        int32_t pid = 0;
        Rect frame;
    };
    std::vector<WindowHit> windowsHolding(Point point) {
        std::vector<WindowHit> hits;
        for (auto& [app, pid] : applications()) {
            if (isSlow(pid)) continue;
            for (auto& [window, frame] : windowsOf(app.get(), pid))
                if (frame.contains(point)) hits.push_back({std::move(window), pid, frame});
        }
        // Which is active only matters when several overlap there.
        if (hits.size() > 1)
            std::stable_partition(hits.begin(), hits.end(),
                                  [&](const WindowHit& hit) { return hasState(hit.window.get(), ATSPI_STATE_ACTIVE); });
        return hits;
    }

    std::optional<AccessibilityElement> atPoint(Point point) {
        std::vector<WindowHit> hits = windowsHolding(point);
        if (hits.empty()) return std::nullopt;
        return deepestAt(std::move(hits.front().window), hits.front().pid, point);
    }

    // The deepest element at a point below `current` (a window), whose reference it takes.
    std::optional<AccessibilityElement> deepestAt(Owned<AtspiAccessible> current, int32_t pid, Point point) {
        if (isSlow(pid)) return std::nullopt;
        bool atText = false;
        for (int depth = 0; depth < 64; ++depth) {
            // A text is what a point over it means, not the viewport inside it.
            if (const auto r = role(current.get(), pid); r && isTextRole(*r)) {
                atText = true;
                break;
            }
            Owned<AtspiComponent> component(atspi_accessible_get_component_iface(current.get()));
            if (!component) break;
            auto child = ask(pid, [&](GError** e) {
                return atspi_component_get_accessible_at_point(component.get(), int(std::lround(point.x)),
                                                               int(std::lround(point.y)), ATSPI_COORD_TYPE_SCREEN, e);
            });
            if (!child || !*child) break;
            if (*child == current.get()) {
                g_object_unref(*child);
                break;
            }
            current.reset(*child);
        }
        // Toolkits may answer the deepest element themselves: a text's viewport stands for the text.
        Owned<AtspiAccessible> up;
        g_object_ref(current.get());
        up.reset(current.get());
        for (int level = 0; level < 2 && !atText; ++level) {
            auto parent = ask(pid, [&](GError** e) { return atspi_accessible_get_parent(up.get(), e); });
            if (!parent || !*parent) break;
            up.reset(*parent);
            if (const auto r = role(up.get(), pid); r && isTextRole(*r)) {
                current = std::move(up);
                break;
            }
        }
        return adopt(current.release(), pid);
    }

    std::optional<AccessibilityElement> windowOf(const Entry& entry) {
        g_object_ref(entry.object);
        Owned<AtspiAccessible> current(entry.object);
        for (int depth = 0; depth < 64; ++depth) {
            const auto r = role(current.get(), entry.pid);
            if (!r) return std::nullopt;
            if (isTopLevelRole(*r)) return adopt(current.release(), entry.pid);
            auto parent = ask(entry.pid, [&](GError** e) { return atspi_accessible_get_parent(current.get(), e); });
            if (!parent || !*parent) return std::nullopt;
            current.reset(*parent);
        }
        return std::nullopt;
    }

    // A depth-first search of the showing part of a window, `budget` elements at most.
    std::optional<AccessibilityElement> search(AtspiAccessible* root, int32_t pid, int depthLimit, int& budget,
                                               const std::function<bool(AtspiAccessible*)>& match) {
        for (auto& child : children(root, pid)) {
            if (--budget < 0) return std::nullopt;
            if (match(child.get())) return adopt(child.release(), pid);
            if (depthLimit > 1 && hasState(child.get(), ATSPI_STATE_SHOWING))
                if (auto found = search(child.get(), pid, depthLimit - 1, budget, match)) return found;
        }
        return std::nullopt;
    }

    std::optional<AccessibilityElement> menuBar(int32_t pid) {
        Owned<AtspiAccessible> app = applicationOf(pid);
        if (!app) return std::nullopt;
        int budget = 400;
        for (auto& [window, frame] : windowsOf(app.get(), pid)) {
            auto found = search(window.get(), pid, 4, budget, [&](AtspiAccessible* a) {
                return role(a, pid) == ATSPI_ROLE_MENU_BAR;
            });
            if (found) return found;
        }
        return std::nullopt;
    }

    // The element a focus event named, while it still says it has the focus.
    AtspiAccessible* stillFocused(int32_t pid) {
        const auto it = lastFocus.find(pid);
        if (it == lastFocus.end()) return nullptr;
        if (!isSlow(pid) && hasState(it->second.get(), ATSPI_STATE_FOCUSED)) return it->second.get();
        lastFocus.erase(it);
        return nullptr;
    }

    std::optional<AccessibilityElement> focused(int32_t pid) {
        if (isSlow(pid)) return std::nullopt;
        if (AtspiAccessible* known = stillFocused(pid)) {
            g_object_ref(known);
            return adopt(known, pid);
        }
        // No event seen (the focus moved before we listened): the windows' focused states say.
        Owned<AtspiAccessible> app = applicationOf(pid);
        if (!app) return std::nullopt;
        auto windows = windowsOf(app.get(), pid);
        std::stable_partition(windows.begin(), windows.end(),
                              [&](auto& w) { return hasState(w.first.get(), ATSPI_STATE_ACTIVE); });
        int budget = 2000;
        for (auto& [window, frame] : windows) {
            auto found = search(window.get(), pid, 32, budget,
                                [&](AtspiAccessible* a) { return hasState(a, ATSPI_STATE_FOCUSED); });
            if (found) return found;
        }
        return std::nullopt;
    }

    // The process whose element took the focus last while it keeps it, else the first with an
    // active window.
    std::optional<int32_t> focusedApplication() {
        if (lastFocusPid > 0 && stillFocused(lastFocusPid)) return lastFocusPid;
        for (auto& [app, pid] : applications()) {
            if (isSlow(pid)) continue;
            for (auto& [window, frame] : windowsOf(app.get(), pid))
                if (hasState(window.get(), ATSPI_STATE_ACTIVE)) return pid;
        }
        return std::nullopt;
    }

    std::optional<atspi::RoleNames> names(const Entry& entry) {
        const auto r = role(entry.object, entry.pid);
        if (!r) return std::nullopt;
        atspi::RoleContext context;
        if (*r == ATSPI_ROLE_ENTRY || *r == ATSPI_ROLE_TEXT) {
            // A text takes one line or several for its whole life; an empty set is no answer.
            if (!entry.multiLine) {
                Owned<AtspiStateSet> set = states(entry.object);
                if (set && !atspi_state_set_is_empty(set.get()))
                    entry.multiLine = bool(atspi_state_set_contains(set.get(), ATSPI_STATE_MULTI_LINE));
            }
            context.multiLine = entry.multiLine.value_or(false);
        } else if (*r == ATSPI_ROLE_COMBO_BOX) {
            Owned<AtspiStateSet> set = states(entry.object);
            context.editable = set && atspi_state_set_contains(set.get(), ATSPI_STATE_EDITABLE);
        }
        if (*r == ATSPI_ROLE_ENTRY && !context.multiLine) context.searchBox = isSearchBox(entry);
        if (*r == ATSPI_ROLE_MENU) {
            auto parent = ask(entry.pid, [&](GError** e) { return atspi_accessible_get_parent(entry.object, e); });
            if (parent && *parent) {
                Owned<AtspiAccessible> owned(*parent);
                if (auto parentRole = role(owned.get(), entry.pid)) context.parentRole = *parentRole;
            }
        }
        return atspi::roleNames(*r, context);
    }

    bool isSearchBox(const Entry& entry) {
        if (entry.searchBox) return *entry.searchBox;
        auto table = ask(entry.pid, [&](GError** e) { return atspi_accessible_get_attributes(entry.object, e); });
        if (!table || !*table) return false;
        const auto value = [&](const char* key) {
            const auto* found = static_cast<const gchar*>(g_hash_table_lookup(*table, key));
            return std::string_view(found ? found : "");
        };
        entry.searchBox = atspi::isSearchBox(value("xml-roles"), value("text-input-type"));
        g_hash_table_unref(*table);
        return *entry.searchBox;
    }

    bool isPassword(const Entry& entry) { return role(entry.object, entry.pid) == ATSPI_ROLE_PASSWORD_TEXT; }

    std::optional<std::string> allText(const Entry& entry) {
        Owned<AtspiText> textIface(atspi_accessible_get_text_iface(entry.object));
        if (!textIface) return std::nullopt;
        auto count = ask(entry.pid, [&](GError** e) { return atspi_text_get_character_count(textIface.get(), e); });
        if (!count) return std::nullopt;
        auto value = ask(entry.pid, [&](GError** e) { return atspi_text_get_text(textIface.get(), 0, *count, e); });
        if (!value) return std::nullopt;
        return text(Text(*value));
    }

    std::optional<TextRange> selection(const Entry& entry, AtspiText* textIface) {
        auto count = ask(entry.pid, [&](GError** e) { return atspi_text_get_n_selections(textIface, e); });
        if (!count) return std::nullopt;
        if (*count <= 0) {
            auto caret = ask(entry.pid, [&](GError** e) { return atspi_text_get_caret_offset(textIface, e); });
            if (!caret) return std::nullopt;
            return TextRange{std::max<int64_t>(0, *caret), 0};
        }
        auto range = ask(entry.pid, [&](GError** e) { return atspi_text_get_selection(textIface, 0, e); });
        if (!range || !*range) return std::nullopt;
        std::unique_ptr<AtspiRange, GFree> owned(*range);
        const int start = std::min(owned->start_offset, owned->end_offset);
        const int end = std::max(owned->start_offset, owned->end_offset);
        return TextRange{start, end - start};
    }

    std::optional<std::string> keyCharacter(const Entry& entry, int* modifiers) {
        Owned<AtspiAction> action(atspi_accessible_get_action_iface(entry.object));
        if (!action) return std::nullopt;
        auto count = ask(entry.pid, [&](GError** e) { return atspi_action_get_n_actions(action.get(), e); });
        if (!count) return std::nullopt;
        for (int i = 0; i < std::min(*count, 16); ++i) {
            auto binding = ask(entry.pid, [&](GError** e) { return atspi_action_get_key_binding(action.get(), i, e); });
            if (!binding) continue;
            if (auto key = atspi::parseKeyBinding(text(Text(*binding)))) {
                if (modifiers) *modifiers = key->modifiers;
                return key->character;
            }
        }
        return std::nullopt;
    }

    std::optional<AccessibilityValue> read(const Entry& entry, const std::string& name) {
        AtspiAccessible* a = entry.object;
        const int32_t pid = entry.pid;
        if (name == "AXRole" || name == "AXSubrole" || name == "AXRoleDescription") {
            const std::optional<atspi::RoleNames> roleNames = names(entry);
            if (!roleNames) return std::nullopt;
            const char* value = name == "AXRole"      ? roleNames->role
                                : name == "AXSubrole" ? roleNames->subrole
                                                      : roleNames->description;
            if (!value) return std::nullopt;
            return std::string(value);
        }
        if (name == "AXTitle" || name == "AXDescription") {
            auto value = ask(pid, [&](GError** e) {
                return name == "AXTitle" ? atspi_accessible_get_name(a, e) : atspi_accessible_get_description(a, e);
            });
            if (!value) return std::nullopt;
            std::string s = text(Text(*value));
            if (s.empty()) return std::nullopt;
            return s;
        }
        if (name == "AXValue") {
            Owned<AtspiValue> value(atspi_accessible_get_value_iface(a));
            if (value) {
                auto current = ask(pid, [&](GError** e) { return atspi_value_get_current_value(value.get(), e); });
                if (!current) return std::nullopt;
                return *current;
            }
            const auto r = role(a, pid);
            if (r == ATSPI_ROLE_CHECK_BOX || r == ATSPI_ROLE_RADIO_BUTTON || r == ATSPI_ROLE_TOGGLE_BUTTON)
                return hasState(a, ATSPI_STATE_CHECKED) ? 1.0 : 0.0;
            // A password field's characters are not read out.
            if (r == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;
            if (auto all = allText(entry)) return *all;
            return std::nullopt;
        }
        if (name == "AXMinValue" || name == "AXMaxValue") {
            Owned<AtspiValue> value(atspi_accessible_get_value_iface(a));
            if (!value) return std::nullopt;
            auto bound = ask(pid, [&](GError** e) {
                return name == "AXMinValue" ? atspi_value_get_minimum_value(value.get(), e)
                                            : atspi_value_get_maximum_value(value.get(), e);
            });
            if (!bound) return std::nullopt;
            return *bound;
        }
        if (name == "AXEnabled") {
            Owned<AtspiStateSet> set = states(a);
            if (!set || atspi_state_set_is_empty(set.get())) return std::nullopt;
            return bool(atspi_state_set_contains(set.get(), ATSPI_STATE_ENABLED) ||
                        atspi_state_set_contains(set.get(), ATSPI_STATE_SENSITIVE));
        }
        if (name == "AXFocused" || name == "AXEditable") {
            Owned<AtspiStateSet> set = states(a);
            if (!set || atspi_state_set_is_empty(set.get())) return std::nullopt;
            return bool(atspi_state_set_contains(set.get(),
                                                 name == "AXFocused" ? ATSPI_STATE_FOCUSED : ATSPI_STATE_EDITABLE));
        }
        if (name == "AXPosition" || name == "AXSize") {
            const auto frame = extents(a, pid);
            if (!frame) return std::nullopt;
            if (name == "AXPosition") return Point{frame->x, frame->y};
            return Size{frame->width, frame->height};
        }
        if (name == "AXChildren") {
            // An unanswered count must not read as no children.
            if (!ask(pid, [&](GError** e) { return atspi_accessible_get_child_count(a, e); })) return std::nullopt;
            std::vector<AccessibilityElement> list;
            for (auto& child : children(a, pid)) list.push_back(adopt(child.release(), pid));
            return list;
        }
        if (name == "AXParent") {
            auto parent = ask(pid, [&](GError** e) { return atspi_accessible_get_parent(a, e); });
            if (!parent || !*parent) return std::nullopt;
            return adopt(*parent, pid);
        }
        if (name == "AXWindow") {
            if (auto window = windowOf(entry)) return *window;
            return std::nullopt;
        }
        if (name == "AXFocusedUIElement") {
            if (auto element = focused(pid)) return *element;
            return std::nullopt;
        }
        if (name == "AXSelectedText" || name == "AXSelectedTextRange" || name == "AXNumberOfCharacters") {
            if (isPassword(entry) && name == "AXSelectedText") return std::nullopt;
            Owned<AtspiText> textIface(atspi_accessible_get_text_iface(a));
            if (!textIface) return std::nullopt;
            if (name == "AXNumberOfCharacters") {
                auto count = ask(pid, [&](GError** e) { return atspi_text_get_character_count(textIface.get(), e); });
                if (!count) return std::nullopt;
                return double(*count);
            }
            const auto range = selection(entry, textIface.get());
            if (!range) return std::nullopt;
            if (name == "AXSelectedTextRange") return *range;
            auto value = ask(pid, [&](GError** e) {
                return atspi_text_get_text(textIface.get(), int(range->location), int(range->location + range->length), e);
            });
            if (!value) return std::nullopt;
            return text(Text(*value));
        }
        if (name == "AXMenuItemCmdChar" || name == "AXMenuItemCmdModifiers") {
            int modifiers = 0;
            auto character = keyCharacter(entry, &modifiers);
            if (!character) return std::nullopt;
            if (name == "AXMenuItemCmdChar") return *character;
            return double(modifiers);
        }
        return std::nullopt;
    }

    std::optional<AccessibilityValue> readParameterized(const Entry& entry, const std::string& name,
                                                        const AccessibilityValue& parameter) {
        Owned<AtspiText> textIface(atspi_accessible_get_text_iface(entry.object));
        if (!textIface) return std::nullopt;
        if (name == "AXRangeForPosition") {
            const Point* point = std::get_if<Point>(&parameter);
            if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) return std::nullopt;
            auto offset = ask(entry.pid, [&](GError** e) {
                return atspi_text_get_offset_at_point(textIface.get(), int(std::lround(point->x)),
                                                      int(std::lround(point->y)), ATSPI_COORD_TYPE_SCREEN, e);
            });
            if (!offset || *offset < 0) return std::nullopt;
            return TextRange{*offset, 1};
        }
        const TextRange* range = std::get_if<TextRange>(&parameter);
        if (!range || range->location < 0 || range->length < 0 || range->location > INT32_MAX ||
            range->length > INT32_MAX - range->location)
            return std::nullopt;
        const int start = int(range->location);
        const int end = int(range->location + range->length);
        if (name == "AXBoundsForRange") {
            auto rect = ask(entry.pid, [&](GError** e) {
                return atspi_text_get_range_extents(textIface.get(), start, end, ATSPI_COORD_TYPE_SCREEN, e);
            });
            if (!rect || !*rect) return std::nullopt;
            std::unique_ptr<AtspiRect, GFree> owned(*rect);
            if (owned->width <= 0 && owned->height <= 0) return std::nullopt;
            return Rect{double(owned->x), double(owned->y), double(owned->width), double(owned->height)};
        }
        if (name == "AXStringForRange") {
            if (isPassword(entry)) return std::nullopt;
            auto value = ask(entry.pid, [&](GError** e) { return atspi_text_get_text(textIface.get(), start, end, e); });
            if (!value) return std::nullopt;
            return text(Text(*value));
        }
        return std::nullopt;
    }

    std::vector<std::string> actionNames(const Entry& entry) {
        std::vector<std::string> names;
        Owned<AtspiAction> action(atspi_accessible_get_action_iface(entry.object));
        if (action && pressIndex(entry, action.get())) names.emplace_back("AXPress");
        Owned<AtspiValue> value(atspi_accessible_get_value_iface(entry.object));
        if (value) {
            names.emplace_back("AXIncrement");
            names.emplace_back("AXDecrement");
        }
        return names;
    }

    // The action that presses the element: the first named so, else the only one.
    std::optional<int> pressIndex(const Entry& entry, AtspiAction* action) {
        auto count = ask(entry.pid, [&](GError** e) { return atspi_action_get_n_actions(action, e); });
        if (!count || *count <= 0) return std::nullopt;
        for (int i = 0; i < std::min(*count, 16); ++i) {
            auto name = ask(entry.pid, [&](GError** e) { return atspi_action_get_name(action, i, e); });
            if (!name) continue;
            std::string n = text(Text(*name));
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (n == "press" || n == "click" || n == "activate" || n == "toggle" || n == "jump") return i;
        }
        if (*count == 1) return 0;
        return std::nullopt;
    }

    bool perform(const Entry& entry, const std::string& name) {
        if (name == "AXPress") {
            Owned<AtspiAction> action(atspi_accessible_get_action_iface(entry.object));
            if (!action) return false;
            const auto index = pressIndex(entry, action.get());
            if (!index) return false;
            auto done = ask(entry.pid, [&](GError** e) { return atspi_action_do_action(action.get(), *index, e); });
            return done && *done;
        }
        if (name == "AXIncrement" || name == "AXDecrement") {
            Owned<AtspiValue> value(atspi_accessible_get_value_iface(entry.object));
            if (!value) return false;
            auto current = ask(entry.pid, [&](GError** e) { return atspi_value_get_current_value(value.get(), e); });
            auto low = ask(entry.pid, [&](GError** e) { return atspi_value_get_minimum_value(value.get(), e); });
            auto high = ask(entry.pid, [&](GError** e) { return atspi_value_get_maximum_value(value.get(), e); });
            auto step = ask(entry.pid, [&](GError** e) { return atspi_value_get_minimum_increment(value.get(), e); });
            if (!current || !low || !high || *high < *low) return false;
            double by = step && *step > 0 ? *step : (*high - *low) / 20;
            if (by <= 0) by = 1;
            const double next = std::clamp(*current + (name == "AXIncrement" ? by : -by), *low, *high);
            auto done = ask(entry.pid, [&](GError** e) { return atspi_value_set_current_value(value.get(), next, e); });
            return done && *done;
        }
        return false;
    }

    bool settable(const Entry& entry, const std::string& name) {
        if (name == "AXValue") {
            Owned<AtspiValue> value(atspi_accessible_get_value_iface(entry.object));
            if (value) return true;
            Owned<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(entry.object));
            return editable && hasState(entry.object, ATSPI_STATE_EDITABLE);
        }
        if (name == "AXFocused") return hasState(entry.object, ATSPI_STATE_FOCUSABLE);
        if (name == "AXSelectedTextRange") {
            Owned<AtspiText> textIface(atspi_accessible_get_text_iface(entry.object));
            return bool(textIface);
        }
        return false;
    }

    bool write(const Entry& entry, const std::string& name, const AccessibilityValue& value) {
        if (name == "AXValue") {
            if (const double* number = std::get_if<double>(&value)) {
                Owned<AtspiValue> iface(atspi_accessible_get_value_iface(entry.object));
                if (!iface || !std::isfinite(*number)) return false;
                auto done = ask(entry.pid, [&](GError** e) { return atspi_value_set_current_value(iface.get(), *number, e); });
                return done && *done;
            }
            if (const std::string* s = std::get_if<std::string>(&value)) {
                Owned<AtspiEditableText> iface(atspi_accessible_get_editable_text_iface(entry.object));
                if (!iface) return false;
                auto done = ask(entry.pid, [&](GError** e) {
                    return atspi_editable_text_set_text_contents(iface.get(), s->c_str(), e);
                });
                return done && *done;
            }
            return false;
        }
        if (name == "AXFocused") {
            const bool* on = std::get_if<bool>(&value);
            if (!on || !*on) return false;
            Owned<AtspiComponent> component(atspi_accessible_get_component_iface(entry.object));
            if (!component) return false;
            auto done = ask(entry.pid, [&](GError** e) { return atspi_component_grab_focus(component.get(), e); });
            return done && *done;
        }
        if (name == "AXSelectedTextRange") {
            const TextRange* range = std::get_if<TextRange>(&value);
            if (!range || range->location < 0 || range->length < 0 || range->location > INT32_MAX ||
                range->length > INT32_MAX - range->location)
                return false;
            Owned<AtspiText> iface(atspi_accessible_get_text_iface(entry.object));
            if (!iface) return false;
            const int start = int(range->location);
            const int end = int(range->location + range->length);
            auto done = ask(entry.pid, [&](GError** e) {
                if (range->length == 0) return bool(atspi_text_set_caret_offset(iface.get(), start, e));
                return bool(atspi_text_set_selection(iface.get(), 0, start, end, e));
            });
            return done && *done;
        }
        return false;
    }
};

AtspiAccessibility::AtspiAccessibility()
    : core_(&Core::shared(), [](Core*) {}) {}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isOwnElement(AccessibilityElement element) { return (element.id & ownBit) != 0; }

bool AtspiAccessibility::isTrusted() {
    return core_->call<bool>(defaultMessagingTimeout, [] { return std::optional<bool>(true); }).value_or(false);
}

std::optional<AccessibilityElement> AtspiAccessibility::elementAtPoint(Point point, double timeout) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    Core* core = core_.get();
    return core->call<AccessibilityElement>(timeout, [core, point] { return core->atPoint(point); });
}

std::vector<std::pair<AccessibilityElement, Rect>> AtspiAccessibility::windowsAt(Point point) {
    using Windows = std::vector<std::pair<AccessibilityElement, Rect>>;
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return {};
    Core* core = core_.get();
    return core->call<Windows>(defaultMessagingTimeout, [core, point] {
                   Windows found;
                   for (auto& hit : core->windowsHolding(point))
                       found.emplace_back(core->adopt(hit.window.release(), hit.pid), hit.frame);
                   return std::optional<Windows>(std::move(found));
               })
        .value_or(Windows{});
}

std::optional<AccessibilityElement> AtspiAccessibility::elementAtPoint(AccessibilityElement window, Point point,
                                                                       double timeout) {
    if (!isOwnElement(window) || !std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    Core* core = core_.get();
    return core->call<AccessibilityElement>(timeout, [core, window, point]() -> std::optional<AccessibilityElement> {
        const Core::Entry* entry = core->find(window);
        if (!entry) return std::nullopt;
        g_object_ref(entry->object);
        return core->deepestAt(Owned<AtspiAccessible>(entry->object), entry->pid, point);
    });
}

std::optional<AccessibilityElement> AtspiAccessibility::applicationElement(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    Core* core = core_.get();
    return core->call<AccessibilityElement>(defaultMessagingTimeout, [core, pid]() -> std::optional<AccessibilityElement> {
        Owned<AtspiAccessible> app = core->applicationOf(pid);
        if (!app) return std::nullopt;
        return core->adopt(app.release(), pid);
    });
}

std::optional<int32_t> AtspiAccessibility::pid(AccessibilityElement element) {
    // Answered from the handle table alone: no application is asked.
    return core_->withEntry<int32_t>(element, [](const Core::Entry& entry) { return entry.pid; });
}

void AtspiAccessibility::setMessagingTimeout(AccessibilityElement element, double seconds) {
    if (!isOwnElement(element)) return;
    std::lock_guard lock(core_->mutex);
    if (seconds == 0 || !std::isfinite(seconds) || seconds < 0)
        core_->timeouts.erase(element.id);
    else
        core_->timeouts[element.id] = std::min(seconds, longestTimeout);
}

std::optional<AccessibilityValue> AtspiAccessibility::attribute(AccessibilityElement element,
                                                                const std::string& name) {
    Core* core = core_.get();
    return core->withEntry<AccessibilityValue>(element,
                                               [core, name](const Core::Entry& entry) { return core->read(entry, name); });
}

std::vector<std::optional<AccessibilityValue>> AtspiAccessibility::attributes(
    AccessibilityElement element, const std::vector<std::string>& names) {
    Core* core = core_.get();
    using Values = std::vector<std::optional<AccessibilityValue>>;
    auto values = core->withEntry<Values>(element, [core, names](const Core::Entry& entry) {
        Values read;
        // The position and the size come from one read of the extents.
        std::optional<std::optional<Rect>> frame;
        for (const std::string& name : names) {
            if (name != "AXPosition" && name != "AXSize") {
                read.push_back(core->read(entry, name));
                continue;
            }
            if (!frame) frame = core->extents(entry.object, entry.pid);
            if (!*frame)
                read.emplace_back();
            else if (name == "AXPosition")
                read.emplace_back(Point{(*frame)->x, (*frame)->y});
            else
                read.emplace_back(Size{(*frame)->width, (*frame)->height});
        }
        return std::optional<Values>(std::move(read));
    });
    if (!values) return Values(names.size());
    return std::move(*values);
}

std::optional<AccessibilityValue> AtspiAccessibility::parameterizedAttribute(AccessibilityElement element,
                                                                             const std::string& name,
                                                                             const AccessibilityValue& parameter) {
    Core* core = core_.get();
    return core->withEntry<AccessibilityValue>(element, [core, name, parameter](const Core::Entry& entry) {
        return core->readParameterized(entry, name, parameter);
    });
}

bool AtspiAccessibility::isAttributeSettable(AccessibilityElement element, const std::string& name) {
    Core* core = core_.get();
    return core->withEntry<bool>(element, [core, name](const Core::Entry& entry) {
                   return std::optional<bool>(core->settable(entry, name));
               })
        .value_or(false);
}

bool AtspiAccessibility::setAttribute(AccessibilityElement element, const std::string& name,
                                      const AccessibilityValue& value) {
    Core* core = core_.get();
    return core->withEntry<bool>(element, [core, name, value](const Core::Entry& entry) {
                   return std::optional<bool>(core->write(entry, name, value));
               })
        .value_or(false);
}

std::vector<std::string> AtspiAccessibility::actionNames(AccessibilityElement element) {
    Core* core = core_.get();
    using Names = std::vector<std::string>;
    return core->withEntry<Names>(element, [core](const Core::Entry& entry) {
                   return std::optional<Names>(core->actionNames(entry));
               })
        .value_or(Names{});
}

bool AtspiAccessibility::performAction(AccessibilityElement element, const std::string& name) {
    Core* core = core_.get();
    return core->withEntry<bool>(element, [core, name](const Core::Entry& entry) {
                   return std::optional<bool>(core->perform(entry, name));
               })
        .value_or(false);
}

std::vector<std::pair<AccessibilityElement, Rect>> AtspiAccessibility::windows(int32_t pid) {
    using Windows = std::vector<std::pair<AccessibilityElement, Rect>>;
    if (pid <= 0) return {};
    Core* core = core_.get();
    return core->call<Windows>(defaultMessagingTimeout, [core, pid]() -> std::optional<Windows> {
                   Owned<AtspiAccessible> app = core->applicationOf(pid);
                   if (!app) return std::nullopt;
                   Windows found;
                   for (auto& [window, frame] : core->windowsOf(app.get(), pid))
                       found.emplace_back(core->adopt(window.release(), pid), frame);
                   return found;
               })
        .value_or(Windows{});
}

std::optional<AccessibilityElement> AtspiAccessibility::menuBar(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    Core* core = core_.get();
    return core->call<AccessibilityElement>(defaultMessagingTimeout, [core, pid] { return core->menuBar(pid); });
}

std::optional<AccessibilityElement> AtspiAccessibility::windowOf(AccessibilityElement element) {
    Core* core = core_.get();
    return core->withEntry<AccessibilityElement>(element,
                                                 [core](const Core::Entry& entry) { return core->windowOf(entry); });
}

std::optional<int32_t> AtspiAccessibility::focusedApplication() {
    Core* core = core_.get();
    return core->call<int32_t>(defaultMessagingTimeout, [core] { return core->focusedApplication(); });
}

std::optional<AccessibilityElement> AtspiAccessibility::focusedElement(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    Core* core = core_.get();
    return core->call<AccessibilityElement>(defaultMessagingTimeout, [core, pid] { return core->focused(pid); });
}

}  // namespace tavlin
