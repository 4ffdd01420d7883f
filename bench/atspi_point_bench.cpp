// The element under a point with its role and frame, read over AT-SPI from a Qt program of ours on the
// accessibility display of scripts/test-env.sh, beside a bare libatspi call sequence doing the same in
// the same run against the same program.
//
//   BM_Baseline_BareLibatspi   in a process of the benchmark's own, on its main thread: the desktop's
//                              applications and their pids, the showing top-level windows of each with
//                              their frames, the window holding the point, the descent through the
//                              component interface to the deepest element there (stopping at a text),
//                              then its role and extents, with the cache the backend keeps (roles and
//                              interfaces); timed there, per read
//   BM_ElementAtPoint          AtspiAccessibility::elementAtPoint and one attributes() read of AXRole,
//                              AXPosition and AXSize: the same calls on the backend's own thread, with
//                              the handle table, the time-outs and the slow-program memory around them
//   BM_LayeredElementAtPoint   the same through the layers the program composes: the window in front
//                              at the point from the window manager's stacking order, matched to the
//                              program's window, then the same read
//
// Target: the backend at most 1.5 times the bare sequence. The layers add the window level's reads of
// the X server, reported beside it without a target. Real time: every call waits for other processes.
//
// The bare sequence runs in a child forked before any thread starts: libatspi is not thread-safe, and
// the backend dispatches the library's messages on a thread of its own. So both run side by side, and
// the repetitions are interleaved at random and compared by their medians, as the machine's load
// moves under them.
#include <benchmark/benchmark.h>

#include <atspi/atspi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/layered_accessibility.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_accessibility.h"
#include "tests/support/a11y/a11y_test_program.h"

namespace {

using namespace tavlin;

// The test program, started once for the whole run.
A11yTestProgram* program() {
    static A11yTestProgram* started = [] {
        if (!useA11yDisplay()) return static_cast<A11yTestProgram*>(nullptr);
        auto* p = new A11yTestProgram(TAVLIN_A11Y_TEST_PROGRAM);
        return p->ready() ? p : nullptr;
    }();
    return started;
}

bool haveProgram(benchmark::State& state) {
    if (program()) return true;
    state.SkipWithError("no accessibility display or test program: run under scripts/test-env.sh");
    return false;
}

struct Unref {
    void operator()(void* p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

bool isText(AtspiRole role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_DOCUMENT_TEXT;
}

// The frame of an element in screen coordinates; false when it has none.
bool extentsOf(AtspiAccessible* object, AtspiRect& out) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component) return false;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr);
    if (!rect) return false;
    out = *rect;
    g_free(rect);
    return true;
}

bool contains(const AtspiRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The deepest element at (x, y) with its role and frame, as bare libatspi calls find it.
bool bareElementAt(int x, int y) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    Ref<AtspiAccessible> window;
    const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < apps && !window; ++i) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app) continue;
        // As the backend does: roles and interfaces are kept, the rest is asked afresh, since the
        // library only hears of changes to what it caches while the programs send those events.
        atspi_accessible_set_cache_mask(app.get(), AtspiCache(ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES));
        if (atspi_accessible_get_process_id(app.get(), nullptr) == 0) continue;
        const int count = atspi_accessible_get_child_count(app.get(), nullptr);
        for (int j = 0; j < count && !window; ++j) {
            Ref<AtspiAccessible> top(atspi_accessible_get_child_at_index(app.get(), j, nullptr));
            if (!top) continue;
            const AtspiRole role = atspi_accessible_get_role(top.get(), nullptr);
            if (role != ATSPI_ROLE_FRAME && role != ATSPI_ROLE_WINDOW && role != ATSPI_ROLE_DIALOG) continue;
            Ref<AtspiStateSet> states(atspi_accessible_get_state_set(top.get()));
            if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) continue;
            AtspiRect frame;
            if (extentsOf(top.get(), frame) && contains(frame, x, y)) window = std::move(top);
        }
    }
    if (!window) return false;
    Ref<AtspiAccessible> current = std::move(window);
    for (int depth = 0; depth < 64; ++depth) {
        if (isText(atspi_accessible_get_role(current.get(), nullptr))) break;
        Ref<AtspiComponent> component(atspi_accessible_get_component_iface(current.get()));
        if (!component) break;
        AtspiAccessible* child =
            atspi_component_get_accessible_at_point(component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, nullptr);
        if (!child) break;
        if (child == current.get()) {
            g_object_unref(child);
            break;
        }
        current.reset(child);
    }
    const AtspiRole role = atspi_accessible_get_role(current.get(), nullptr);
    AtspiRect frame;
    const bool framed = extentsOf(current.get(), frame);
    benchmark::DoNotOptimize(role);
    return framed;
}

Point fieldCentre() { return program()->centre("field"); }

// The child that runs the bare sequence: it reads one byte per read asked for and answers with the
// read's time in nanoseconds (0 when the field is not found).
struct BareRunner {
    pid_t pid = -1;
    int ask = -1, answer = -1;

    static void serve(int in, int out, Point point) {
        atspi_init();
        const int x = int(std::lround(point.x)), y = int(std::lround(point.y));
        // The program registers its tree on its own time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!bareElementAt(x, y) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char byte;
        while (read(in, &byte, 1) == 1) {
            const auto start = std::chrono::steady_clock::now();
            const bool found = bareElementAt(x, y);
            const int64_t ns = found ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()
                                     : 0;
            if (write(out, &ns, sizeof ns) != sizeof ns) break;
        }
        _exit(0);
    }

    bool start(Point point) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(down[1]);
            close(up[0]);
            serve(down[0], up[1], point);
        }
        close(down[0]);
        close(up[1]);
        ask = down[1];
        answer = up[0];
        return pid > 0;
    }
    // The time of one bare read in seconds; absent when it failed.
    std::optional<double> once() const {
        const char byte = 1;
        int64_t ns = 0;
        if (write(ask, &byte, 1) != 1 || read(answer, &ns, sizeof ns) != sizeof ns || ns <= 0) return std::nullopt;
        return double(ns) / 1e9;
    }
};

BareRunner& bareRunner() {
    static BareRunner runner;
    return runner;
}

void BM_Baseline_BareLibatspi(benchmark::State& state) {
    if (!haveProgram(state)) return;
    if (bareRunner().pid <= 0) {
        state.SkipWithError("the bare runner did not start");
        return;
    }
    for (auto _ : state) {
        const std::optional<double> seconds = bareRunner().once();
        if (!seconds) {
            state.SkipWithError("the bare sequence did not find the field");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_Baseline_BareLibatspi)->UseManualTime()->Repetitions(15);

// Reads the element at the field's centre and its role and frame through `ax`.
void elementLoop(benchmark::State& state, Accessibility& ax) {
    const Point point = fieldCentre();
    const auto read = [&] {
        const auto element = ax.elementAtPoint(point, 1);
        if (!element) return false;
        const auto values = ax.attributes(*element, {"AXRole", "AXPosition", "AXSize"});
        return values[0] && values[1] && values[2];
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!read()) {
        if (std::chrono::steady_clock::now() > deadline) {
            state.SkipWithError("the test program's field was not found");
            return;
        }
    }
    for (auto _ : state)
        if (!read()) {
            state.SkipWithError("the field went away");
            return;
        }
}

std::shared_ptr<AtspiAccessibility> contents() {
    static auto backend = std::make_shared<AtspiAccessibility>();
    return backend;
}

void BM_ElementAtPoint(benchmark::State& state) {
    if (!haveProgram(state)) return;
    elementLoop(state, *contents());
}
BENCHMARK(BM_ElementAtPoint)->UseRealTime()->Repetitions(15);

void BM_LayeredElementAtPoint(benchmark::State& state) {
    if (!haveProgram(state)) return;
    auto windowLevel = std::make_shared<X11WindowAccessibility>(std::make_shared<X11Displays>());
    LayeredAccessibility layered(windowLevel, windowLevel, contents(), windowLevel);
    elementLoop(state, layered);
}
BENCHMARK(BM_LayeredElementAtPoint)->UseRealTime()->Repetitions(15);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: the program, then the bare sequence's own process.
    if (program()) bareRunner().start(fieldCentre());
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    const int status = bench_support::runWithRatios(
        count, args.data(),
        {{"backend / bare libatspi", "BM_ElementAtPoint/repeats:15/real_time",
          "BM_Baseline_BareLibatspi/repeats:15/manual_time", 1.5},
         {"layered / bare libatspi", "BM_LayeredElementAtPoint/repeats:15/real_time",
          "BM_Baseline_BareLibatspi/repeats:15/manual_time"}});
    if (bareRunner().pid > 0) {
        close(bareRunner().ask);
        waitpid(bareRunner().pid, nullptr, 0);
    }
    return status;
}
