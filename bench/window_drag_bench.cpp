// A window drag from the phone to the window manager: the time from one window-drag packet entering
// the input engine to the grabbed window's ConfigureNotify, beside a bare _NET_MOVERESIZE_WINDOW
// request to ConfigureNotify on a connection of the benchmark's own, in the same run against the same
// window manager. The engine, the grab and the X11 window level (X11WindowAccessibility over
// X11WindowSystem, X11Workspace and X11Displays) are wired as the program wires them, and the window is
// another program's managed, active window. Run it where TAVLIN_WM_DISPLAY (or DISPLAY) names an X
// server with an EWMH window manager (scripts/test-env.sh starts Xvfb with openbox).
//
// The two are taken in turn, a packet to the grabbed window and a bare request to a second window of
// the same size beside it, the order swapping every iteration: on a shared machine the window
// manager's answer alone varies by a third from one second to the next, so only figures taken side
// by side compare. Both benchmarks run that same loop; each shows one of the two on its clock, and the
// medians below are over the samples of both.
//
//   BM_Baseline_BareMoveResize   _NET_MOVERESIZE_WINDOW + wait for ConfigureNotify
//   BM_WinDragPacket             InjectionEngine::handlePacket(winDrag) + wait for ConfigureNotify
//   BM_WinDragPaced240Hz         240 packets a second for two seconds: frame writes of the window level,
//                                the most of them in flight at once, and the window's confirmations
//
// Targets: median at most 1.5 times the bare request; at 240 packets a second no more writes than
// confirmations and never two writes in flight. A write of the window level returns once the window
// manager applied it, so the grab's single worker folds the deltas that come meanwhile into its next.
// Before it asks, the write needs the window's owner, allowed actions, state and frame: while the
// window is dragged, the reads that confirmed the last write found them and no change came since, so
// no round trip precedes the request. The write's wait ends on the window's ConfigureNotify, so the
// next packet follows about as soon as the next bare request does.
// max_unconfirmed is the most writes begun and not yet confirmed at any tick of the paced run.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/windows/window_actions.h"
#include "TavlinMac/windows/window_services.h"
#include "bench/percentiles.h"
#include "bench/ratio_reporter.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_workspace.h"
#include "tests/support/forwarding_accessibility.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace tavlin;
using Clock = std::chrono::steady_clock;

const char* displayName() {
    const char* wm = std::getenv("TAVLIN_WM_DISPLAY");
    return wm && *wm ? wm : std::getenv("DISPLAY");
}

// A made-up process that owns the dragged window.
constexpr long benchPID = 777777;

// Asks the window manager to put a window's client area at (x, y).
void requestMove(::Display* display, ::Window window, int x, int y) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
    e.xclient.format = 32;
    // Static gravity (client coordinates), x and y given, sent as a pager.
    e.xclient.data.l[0] = StaticGravity | (1 << 8) | (1 << 9) | (2 << 12);
    e.xclient.data.l[1] = x;
    e.xclient.data.l[2] = y;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(display);
}

// Where the windows are put, in client coordinates.
constexpr int dragX = 200, otherX = 700, windowsY = 200;

// The client window being dragged and a second one beside it for the bare requests, on a connection
// the benchmark thread reads events from: managed normal windows of another program, the dragged one
// the active one.
struct DragWindow {
    ::Display* display = nullptr;
    ::Window window = 0, other = 0;

    ::Window create(const char* title, int x) {
        const ::Window w =
            XCreateSimpleWindow(display, DefaultRootWindow(display), x, windowsY, 400, 300, 0, 0, 0);
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&benchPID), 1);
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
        XClassHint hint{const_cast<char*>("drag"), const_cast<char*>("TavlinDragBench")};
        XSetClassHint(display, w, &hint);
        XSelectInput(display, w, StructureNotifyMask);
        XMapWindow(display, w);
        XSync(display, False);
        return w;
    }
    // Puts a window's client area at (x, windowsY), whatever the window manager's placement: what
    // lies under the two (the pointer among others) costs the window manager alike.
    bool place(::Window w, int x) {
        drainConfigures();
        requestMove(display, w, x, windowsY);
        if (!waitConfigure(w)) return false;
        drainConfigures();
        return true;
    }

    bool open() {
        const char* name = displayName();
        if (!name || !*name) return false;
        display = XOpenDisplay(name);
        if (!display) return false;
        other = create("Beside", otherX);
        window = create("Drag", dragX);
        if (!until([&] {
                return rootWindowProperty("_NET_CLIENT_LIST", window) &&
                       rootWindowProperty("_NET_CLIENT_LIST", other);
            }))
            return false;
        // Active, so its program is the front one the grab takes.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(display);
        if (!until([&] { return rootWindowProperty("_NET_ACTIVE_WINDOW", window); })) return false;
        return place(other, otherX) && place(window, dragX);
    }
    ~DragWindow() {
        if (!display) return;
        if (window) XDestroyWindow(display, window);
        if (other) XDestroyWindow(display, other);
        XCloseDisplay(display);
    }

    // Whether the root's window-list property `name` holds `w`.
    bool rootWindowProperty(const char* name, ::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0,
                               4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data) {
            const auto* ids = reinterpret_cast<const ::Window*>(data);
            found = std::find(ids, ids + count, w) != ids + count;
            XFree(data);
        }
        return found;
    }
    template <class Condition>
    static bool until(Condition condition) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Waits for the next ConfigureNotify of `w`; false after the guard.
    bool waitConfigure(::Window w, std::chrono::milliseconds guard = std::chrono::seconds(2)) {
        const auto deadline = Clock::now() + guard;
        for (;;) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == ConfigureNotify && e.xconfigure.window == w) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    // Drains what arrived; the number of the dragged window's ConfigureNotify events among it.
    int drainConfigures() {
        int n = 0;
        XSync(display, False);
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == window) ++n;
        }
        return n;
    }
};

// The program's window level, passed through; it counts the frame writes and how many run at once.
// Attributes asked together go through together, as they reach the window level in the program.
class CountingAccessibility final : public ForwardingAccessibility {
  public:
    using ForwardingAccessibility::ForwardingAccessibility;

    std::atomic<int> writes = 0;
    std::atomic<int> inFlight = 0;
    std::atomic<int> maxInFlight = 0;

    std::vector<std::optional<AccessibilityValue>> attributes(
        AccessibilityElement element, const std::vector<std::string>& names) override {
        return inner_->attributes(element, names);
    }
    bool setAttribute(AccessibilityElement element, const std::string& name,
                      const AccessibilityValue& value) override {
        if (name != "AXPosition" && name != "AXSize") return inner_->setAttribute(element, name, value);
        ++writes;
        const int now = ++inFlight;
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        const bool ok = inner_->setAttribute(element, name, value);
        --inFlight;
        return ok;
    }
};

// An engine whose window grab holds the front window, over the program's X11 backends.
struct GrabRig {
    std::shared_ptr<X11Displays> displays = std::make_shared<X11Displays>();
    std::shared_ptr<CountingAccessibility> ax =
        std::make_shared<CountingAccessibility>(std::make_shared<X11WindowAccessibility>(displays));
    std::shared_ptr<X11Workspace> workspace = std::make_shared<X11Workspace>();
    std::shared_ptr<WindowActionContext> context = std::make_shared<WindowActionContext>();
    std::shared_ptr<WindowActions> actions;
    std::unique_ptr<InjectionEngine> engine;

    GrabRig() {
        context->services =
            makeWindowServices(std::make_shared<X11WindowSystem>(displays), ax, workspace, displays);
        actions = std::make_shared<WindowActions>(context);
        InjectionEngine::Dependencies deps;
        deps.accessibility = ax;
        deps.workspace = workspace;
        deps.displays = displays;
        deps.hooks.windowMedia = std::make_shared<SplitWindowMediaHandler>(actions->grab(), nullptr);
        engine = std::make_unique<InjectionEngine>(false, std::move(deps));
        actions->attach(engine.get());
    }
    ~GrabRig() {
        actions->winEnd();
        engine->waitUntilIdle();
    }
};

// Opens the window and grabs it; none (and the benchmark skipped) when either fails.
std::unique_ptr<GrabRig> grabbedWindow(benchmark::State& state, DragWindow& w) {
    if (!w.open()) {
        state.SkipWithError("no X display with a window manager: run under scripts/test-env.sh");
        return nullptr;
    }
    auto rig = std::make_unique<GrabRig>();
    const WindowGrabOutcome begun = rig->actions->winBegin();
    if (!begun.ok) {
        state.SkipWithError(("the grab did not take the window: " + begun.errorCode.value_or("")).c_str());
        return nullptr;
    }
    w.drainConfigures();
    return rig;
}

std::vector<int64_t> bareSamples, dragSamples;

// A drag packet to the grabbed window and a bare request to the other one, in turn; `packetOnClock`
// says which of the two the benchmark's clock shows. Both go into the samples.
void alternate(benchmark::State& state, bool packetOnClock) {
    DragWindow w;
    std::unique_ptr<GrabRig> rig = grabbedWindow(state, w);
    if (!rig) return;
    ::Display* requests = XOpenDisplay(displayName());
    float dx = 1;
    int x = otherX, step = 1;
    bool packetFirst = true;
    const auto nanoseconds = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    };
    for (auto _ : state) {
        Clock::duration packet{}, bare{};
        for (bool doPacket : {packetFirst, !packetFirst}) {
            if (doPacket) {
                dx = -dx;
                const auto start = Clock::now();
                rig->engine->handlePacket(CVPacket::winDrag{dx, 0, 1});
                if (!w.waitConfigure(w.window)) {
                    state.SkipWithError("the drag did not move the window");
                    break;
                }
                packet = Clock::now() - start;
                dragSamples.push_back(nanoseconds(packet));
                // The write returns once the window level saw the frame applied; let it, so each
                // packet starts a pass of its own.
                rig->engine->windowResizeLane().drain();
            } else {
                x += (step = -step);
                const auto start = Clock::now();
                requestMove(requests, w.other, x, windowsY);
                if (!w.waitConfigure(w.other)) {
                    state.SkipWithError("the window manager did not move the window");
                    break;
                }
                bare = Clock::now() - start;
                bareSamples.push_back(nanoseconds(bare));
            }
            // The same sync off the clock after each, so both ask an equally rested server.
            w.drainConfigures();
        }
        if (state.error_occurred()) break;
        packetFirst = !packetFirst;
        state.SetIterationTime(std::chrono::duration<double>(packetOnClock ? packet : bare).count());
    }
    XCloseDisplay(requests);
}

void BM_Baseline_BareMoveResize(benchmark::State& state) {
    alternate(state, false);
}
BENCHMARK(BM_Baseline_BareMoveResize)->UseManualTime()->Iterations(400);

void BM_WinDragPacket(benchmark::State& state) {
    alternate(state, true);
}
BENCHMARK(BM_WinDragPacket)->UseManualTime()->Iterations(400);

void BM_WinDragPaced240Hz(benchmark::State& state) {
    DragWindow w;
    std::unique_ptr<GrabRig> rig = grabbedWindow(state, w);
    if (!rig) return;
    int packets = 0, confirmations = 0, maxLead = 0;
    for (auto _ : state) {
        const auto period = std::chrono::microseconds(1'000'000 / 240);
        auto next = Clock::now();
        for (int i = 0; i < 480; ++i) {
            rig->engine->handlePacket(CVPacket::winDrag{i % 120 < 60 ? 1.5f : -1.5f, 0, 1});
            ++packets;
            next += period;
            std::this_thread::sleep_until(next);
            confirmations += w.drainConfigures();
            // Writes begun and not yet confirmed: one in flight at most.
            maxLead = std::max(maxLead, rig->ax->writes.load() - confirmations);
        }
        rig->engine->waitUntilIdle();
        rig->engine->windowResizeLane().drain();
        confirmations += w.drainConfigures();
    }
    state.counters["packets"] = packets;
    state.counters["writes"] = rig->ax->writes.load();
    state.counters["confirmations"] = confirmations;
    state.counters["max_in_flight"] = rig->ax->maxInFlight.load();
    state.counters["max_unconfirmed"] = maxLead;
}
BENCHMARK(BM_WinDragPaced240Hz)->Iterations(1)->UseRealTime();

void printPercentiles() {
    const auto bare = tavlin::bench::percentiles(bareSamples);
    const auto drag = tavlin::bench::percentiles(dragSamples);
    std::printf("bare request to ConfigureNotify:  median %.1f us, p99 %.1f us (%zu)\n", bare.p50Us,
                bare.p99Us, bare.samples);
    std::printf("winDrag packet to ConfigureNotify: median %.1f us, p99 %.1f us (%zu)\n", drag.p50Us,
                drag.p99Us, drag.samples);
    if (bare.p50Us > 0) std::printf("median ratio %.2f (target <= 1.50)\n", drag.p50Us / bare.p50Us);
}

}  // namespace

int main(int argc, char** argv) {
    XInitThreads();
    // The program's backends open DISPLAY: the window manager's display, where there is one.
    if (const char* wm = std::getenv("TAVLIN_WM_DISPLAY"); wm && *wm) setenv("DISPLAY", wm, 1);
    return bench_support::runWithRatios(
        argc, argv,
        {{"winDrag packet / bare move request", "BM_WinDragPacket/iterations:400/manual_time",
          "BM_Baseline_BareMoveResize/iterations:400/manual_time", 1.5}},
        printPercentiles);
}
