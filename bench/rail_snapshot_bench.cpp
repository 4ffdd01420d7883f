// The window rail's snapshot of 30 windows of three applications under a window manager, beside the
// plain Xlib reads of the same window properties, in one run. Run under scripts/test-env.sh, which
// starts the window manager's display (TAVLIN_WM_DISPLAY).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/windows/rail_snapshot.h"
#include "TavlinMac/windows/window_services.h"
#include "bench/ratio_reporter.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_workspace.h"

namespace {

using namespace tavlin;

constexpr int windowsPerClient = 10;
constexpr long clientPIDs[] = {4000001, 4000002, 4000003};

// Ten windows for each of three made-up processes, mapped and managed, on a connection of their own.
class RailWindows {
  public:
    bool open() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        const Window root = DefaultRootWindow(display_);
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        const Atom nameAtom = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        int n = 0;
        for (const long pid : clientPIDs) {
            for (int i = 0; i < windowsPerClient; ++i, ++n) {
                const Window w =
                    XCreateSimpleWindow(display_, root, 20 + 17 * n, 30 + 11 * n, 360, 240, 0, 0, 0);
                XChangeProperty(display_, w, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&pid), 1);
                const std::string title = "Document " + std::to_string(n) + " — Bench " + std::to_string(pid);
                XChangeProperty(display_, w, nameAtom, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(title.data()),
                                static_cast<int>(title.size()));
                XClassHint hint{const_cast<char*>("bench"), const_cast<char*>("TavlinBench")};
                XSetClassHint(display_, w, &hint);
                XMapWindow(display_, w);
                windows_.push_back(w);
            }
        }
        XSync(display_, False);
        return waitManaged();
    }
    ~RailWindows() {
        if (!display_) return;
        for (Window w : windows_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }

  private:
    // Until the window manager lists every window.
    bool waitManaged() {
        const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            size_t found = 0;
            if (XGetWindowProperty(display_, DefaultRootWindow(display_), list, 0, 4096, False, XA_WINDOW,
                                   &type, &format, &count, &after, &data) == Success &&
                data) {
                const auto* ids = reinterpret_cast<const Window*>(data);
                for (Window w : windows_)
                    for (unsigned long i = 0; i < count; ++i) found += ids[i] == w;
                XFree(data);
            }
            if (found == windows_.size()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Display* display_ = nullptr;
    std::vector<Window> windows_;
};

std::unique_ptr<RailWindows> windows;

bool haveWindowManager(benchmark::State& state) {
    if (windows) return true;
    state.SkipWithError("no window manager display: run under scripts/test-env.sh");
    return false;
}

// What the snapshot reads of each window, read directly: the stacking list, then per window its pid,
// title, type, state, desktop, frame extents, attributes and root position.
void BM_PlainXlibReads(benchmark::State& state) {
    if (!haveWindowManager(state)) return;
    Display* d = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(d);
    const char* names[] = {"_NET_WM_PID",     "_NET_WM_NAME",       "_NET_WM_WINDOW_TYPE",   "_NET_WM_STATE",
                           "_NET_WM_DESKTOP", "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_OPACITY"};
    Atom atoms[7];
    XInternAtoms(d, const_cast<char**>(names), 7, False, atoms);
    const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    const Atom current = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    auto read = [&](Window w, Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) XFree(data);
        return count;
    };
    for (auto _ : state) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        read(root, current);
        XGetWindowProperty(d, root, stacking, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data);
        std::vector<Window> list;
        if (data) {
            const auto* ids = reinterpret_cast<const Window*>(data);
            list.assign(ids, ids + count);
            XFree(data);
        }
        unsigned long total = 0;
        for (Window w : list) {
            for (Atom a : atoms) total += read(w, a);
            XWindowAttributes attributes;
            XGetWindowAttributes(d, w, &attributes);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
        }
        benchmark::DoNotOptimize(total);
    }
    XCloseDisplay(d);
}
BENCHMARK(BM_PlainXlibReads)->Unit(benchmark::kMicrosecond);

void BM_RailSnapshot(benchmark::State& state) {
    if (!haveWindowManager(state)) return;
    auto displays = std::make_shared<X11Displays>();
    const WindowServices services = makeWindowServices(std::make_shared<X11WindowSystem>(displays),
                                                       std::make_shared<X11WindowAccessibility>(displays),
                                                       std::make_shared<X11Workspace>(), displays);
    size_t items = 0;
    for (auto _ : state) {
        RailMetaCache cache;
        items = railSnapshot(services, cache).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_RailSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (const char* wm = std::getenv("TAVLIN_WM_DISPLAY"); wm && *wm) {
        setenv("DISPLAY", wm, 1);
        windows = std::make_unique<RailWindows>();
        if (!windows->open()) {
            std::fprintf(stderr, "the window manager did not manage the bench windows\n");
            windows.reset();
        }
    }
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter(
        {{"rail snapshot / plain Xlib reads", "BM_RailSnapshot", "BM_PlainXlibReads", 2.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    windows.reset();
    benchmark::Shutdown();
    return 0;
}
