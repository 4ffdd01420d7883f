// A window drag from the phone to the window manager: the time from one window-drag packet entering
// the input engine to the grabbed window's ConfigureNotify, beside a bare _NET_MOVERESIZE_WINDOW
// request to ConfigureNotify on a connection of the benchmark's own, in the same run against the same
// window manager. Run it where TAVLIN_WM_DISPLAY (or DISPLAY) names an X server with an EWMH window
// manager (scripts/test-env.sh starts Xvfb with openbox).
//
//   BM_Baseline_BareMoveResize   _NET_MOVERESIZE_WINDOW + wait for ConfigureNotify
//   BM_WinDragPacket             InjectionEngine::handlePacket(winDrag) + wait for ConfigureNotify
//   BM_WinDragPaced240Hz         240 packets a second for two seconds: writes and confirmations
//
// Target: median at most 1.5 times the bare request. The window level under the grab is a small
// one of the benchmark's own (position writes as _NET_MOVERESIZE_WINDOW, frames from the server), so
// the figure is the engine's and the grab's share, not a backend's.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/windows/window_grab.h"
#include "bench/percentiles.h"
#include "bench/ratio_reporter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace tavlin;
using Clock = std::chrono::steady_clock;

const char* displayName() {
    const char* wm = std::getenv("TAVLIN_WM_DISPLAY");
    return wm && *wm ? wm : std::getenv("DISPLAY");
}

constexpr int32_t benchPID = 777777;

// The client window being dragged, on a connection the benchmark thread reads events from.
struct DragWindow {
    ::Display* display = nullptr;
    ::Window window = 0;

    bool open() {
        const char* name = displayName();
        if (!name || !*name) return false;
        display = XOpenDisplay(name);
        if (!display) return false;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 200, 200, 400, 300, 0, 0, 0);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XSync(display, False);
        waitConfigure(std::chrono::milliseconds(500));
        XSync(display, False);
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
        }
        return true;
    }
    ~DragWindow() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    // Waits for the window's next ConfigureNotify; false after the guard.
    bool waitConfigure(std::chrono::milliseconds guard = std::chrono::seconds(2)) {
        const auto deadline = Clock::now() + guard;
        for (;;) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == ConfigureNotify && e.xconfigure.window == window) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    // Drains what arrived; the number of ConfigureNotify events among it.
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
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
}

// One application with the one window: positions written as move requests, frames read from the server.
class OneWindowAccessibility final : public Accessibility {
  public:
    explicit OneWindowAccessibility(::Window window) : window_(window), display_(XOpenDisplay(displayName())) {}
    ~OneWindowAccessibility() override {
        if (display_) XCloseDisplay(display_);
    }
    std::atomic<int> writes = 0;

    bool isTrusted() override { return true; }
    std::optional<AccessibilityElement> elementAtPoint(Point, double) override { return std::nullopt; }
    std::optional<AccessibilityElement> applicationElement(int32_t pid) override {
        if (pid != benchPID) return std::nullopt;
        return app;
    }
    std::optional<int32_t> pid(AccessibilityElement) override { return benchPID; }
    void setMessagingTimeout(AccessibilityElement, double) override {}
    std::optional<AccessibilityValue> attribute(AccessibilityElement e, const std::string& name) override {
        if (e == app && (name == "AXFocusedWindow" || name == "AXMainWindow")) return win;
        if (e == app && name == "AXFrontmost") return true;
        if (e != win) return std::nullopt;
        if (name == "AXRole") return std::string("AXWindow");
        const std::optional<Rect> frame = clientFrame();
        if (!frame) return std::nullopt;
        if (name == "AXPosition") return Point{frame->x, frame->y};
        if (name == "AXSize") return Size{frame->width, frame->height};
        return std::nullopt;
    }
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement, const std::string&,
                                                             const AccessibilityValue&) override {
        return std::nullopt;
    }
    bool isAttributeSettable(AccessibilityElement e, const std::string& name) override {
        return e == win && name == "AXPosition";
    }
    bool setAttribute(AccessibilityElement e, const std::string& name, const AccessibilityValue& value) override {
        const auto* point = std::get_if<Point>(&value);
        if (e != win || name != "AXPosition" || !point) return false;
        std::lock_guard lock(mutex_);
        ++writes;
        requestMove(display_, window_, int(point->x), int(point->y));
        return true;
    }
    std::vector<std::string> actionNames(AccessibilityElement) override { return {}; }
    bool performAction(AccessibilityElement, const std::string&) override { return false; }

    std::optional<Rect> clientFrame() {
        std::lock_guard lock(mutex_);
        ::Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
        if (!XTranslateCoordinates(display_, window_, root, 0, 0, &x, &y, &child)) return std::nullopt;
        return Rect{double(x), double(y), double(width), double(height)};
    }

    const AccessibilityElement app{1};
    const AccessibilityElement win{2};

  private:
    ::Window window_;
    ::Display* display_;
    std::mutex mutex_;
};

// Lists the one window as the front one.
class OneWindowSystem final : public WindowSystem {
  public:
    explicit OneWindowSystem(std::shared_ptr<OneWindowAccessibility> ax) : ax_(std::move(ax)) {}
    bool available() const override { return true; }
    std::vector<WindowInfo> windowList(bool, bool) override {
        WindowInfo info;
        info.windowID = 1;
        info.pid = benchPID;
        info.ownerName = "Drag";
        info.onScreen = true;
        info.frame = ax_->clientFrame().value_or(Rect{});
        return {info};
    }
    std::optional<int> desktopCount() override { return 1; }
    std::optional<int> currentDesktop() override { return 0; }
    bool switchToDesktop(int) override { return false; }
    std::optional<bool> showingDesktop() override { return false; }
    bool setShowingDesktop(bool) override { return false; }
    std::optional<Rect> visibleFrame(const Rect& monitor) override { return monitor; }

  private:
    std::shared_ptr<OneWindowAccessibility> ax_;
};

// An engine whose window grab holds the benchmark's window.
struct GrabRig {
    std::shared_ptr<OneWindowAccessibility> ax;
    std::shared_ptr<WindowActionContext> context = std::make_shared<WindowActionContext>();
    std::shared_ptr<WindowGrab> grab;
    std::unique_ptr<InjectionEngine> engine;

    explicit GrabRig(::Window window) : ax(std::make_shared<OneWindowAccessibility>(window)) {
        context->services.accessibility = ax;
        context->services.windows = std::make_shared<OneWindowSystem>(ax);
        context->services.ownPID = 1;
        grab = std::make_shared<WindowGrab>(context);
        InjectionEngine::Dependencies deps;
        deps.accessibility = ax;
        deps.hooks.windowMedia = grab;
        engine = std::make_unique<InjectionEngine>(false, std::move(deps));
        context->engine.store(engine.get());
    }
    ~GrabRig() { engine->waitUntilIdle(); }
};

// Opens the window and grabs it; none (and the benchmark skipped) when either fails.
std::unique_ptr<GrabRig> grabbedWindow(benchmark::State& state, DragWindow& w) {
    if (!w.open()) {
        state.SkipWithError("no X display with a window manager: run under scripts/test-env.sh");
        return nullptr;
    }
    auto rig = std::make_unique<GrabRig>(w.window);
    if (!rig->grab->winBegin().ok) {
        state.SkipWithError("the grab did not take the window");
        return nullptr;
    }
    w.drainConfigures();
    return rig;
}

std::vector<int64_t> bareSamples, dragSamples;

void BM_Baseline_BareMoveResize(benchmark::State& state) {
    DragWindow w;
    if (!w.open()) {
        state.SkipWithError("no X display with a window manager: run under scripts/test-env.sh");
        return;
    }
    ::Display* requests = XOpenDisplay(displayName());
    int x = 200, step = 1;
    for (auto _ : state) {
        x += (step = -step);
        const auto start = Clock::now();
        requestMove(requests, w.window, x, 200);
        if (!w.waitConfigure()) {
            state.SkipWithError("the window manager did not move the window");
            break;
        }
        const auto elapsed = Clock::now() - start;
        bareSamples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    XCloseDisplay(requests);
}
BENCHMARK(BM_Baseline_BareMoveResize)->UseManualTime()->Iterations(400);

void BM_WinDragPacket(benchmark::State& state) {
    DragWindow w;
    std::unique_ptr<GrabRig> rig = grabbedWindow(state, w);
    if (!rig) return;
    float dx = 1;
    for (auto _ : state) {
        dx = -dx;
        const auto start = Clock::now();
        rig->engine->handlePacket(CVPacket::winDrag{dx, 0, 1});
        if (!w.waitConfigure()) {
            state.SkipWithError("the drag did not move the window");
            break;
        }
        const auto elapsed = Clock::now() - start;
        dragSamples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        // The worker's read-back finishes after the notify; let it, so each packet starts a pass.
        rig->engine->windowResizeLane().drain();
    }
}
BENCHMARK(BM_WinDragPacket)->UseManualTime()->Iterations(400);

void BM_WinDragPaced240Hz(benchmark::State& state) {
    DragWindow w;
    std::unique_ptr<GrabRig> rig = grabbedWindow(state, w);
    if (!rig) return;
    int packets = 0, confirmations = 0;
    for (auto _ : state) {
        const auto period = std::chrono::microseconds(1'000'000 / 240);
        auto next = Clock::now();
        for (int i = 0; i < 480; ++i) {
            rig->engine->handlePacket(CVPacket::winDrag{i % 120 < 60 ? 1.5f : -1.5f, 0, 1});
            ++packets;
            next += period;
            std::this_thread::sleep_until(next);
            confirmations += w.drainConfigures();
        }
        rig->engine->waitUntilIdle();
        confirmations += w.drainConfigures();
    }
    state.counters["packets"] = packets;
    state.counters["writes"] = rig->ax->writes.load();
    state.counters["confirmations"] = confirmations;
}
BENCHMARK(BM_WinDragPaced240Hz)->Iterations(1)->UseRealTime();

void printPercentiles() {
    const auto bare = tavlin::bench::percentiles(bareSamples);
    const auto drag = tavlin::bench::percentiles(dragSamples);
    std::printf("bare request to ConfigureNotify:  median %.1f us, p99 %.1f us (%zu)\n", bare.p50Us, bare.p99Us,
                bare.samples);
    std::printf("winDrag packet to ConfigureNotify: median %.1f us, p99 %.1f us (%zu)\n", drag.p50Us, drag.p99Us,
                drag.samples);
    if (bare.p50Us > 0)
        std::printf("median ratio %.2f (target <= 1.50)\n", drag.p50Us / bare.p50Us);
}

}  // namespace

int main(int argc, char** argv) {
    XInitThreads();
    return bench_support::runWithRatios(argc, argv,
                                        {{"winDrag packet / bare move request", "BM_WinDragPacket/iterations:400/manual_time",
                                          "BM_Baseline_BareMoveResize/iterations:400/manual_time", 1.5}},
                                        printPercentiles);
}
