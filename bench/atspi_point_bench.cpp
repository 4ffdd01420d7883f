// The element under a point with its role and frame, read over AT-SPI from a Qt program of ours on the
// accessibility display of scripts/test-env.sh, beside a bare libatspi call sequence doing the same in
// the same run against the same program.
//
//   BM_Baseline_BareLibatspi   on the benchmark's thread: the desktop's applications and their pids, the
//                              showing top-level windows of each with their frames, the window holding
//                              the point, the descent through the component interface to the deepest
//                              element there (stopping at a text), then its role and extents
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
// The baseline runs first, before the backend starts its thread: libatspi is not thread-safe, and once
// the backend runs it dispatches the library's messages on that thread.
#include <benchmark/benchmark.h>

#include <atspi/atspi.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

void BM_Baseline_BareLibatspi(benchmark::State& state) {
    if (!haveProgram(state)) return;
    atspi_init();
    const Point point = fieldCentre();
    const int x = int(std::lround(point.x)), y = int(std::lround(point.y));
    // The program registers its tree on its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bareElementAt(x, y)) {
        if (std::chrono::steady_clock::now() > deadline) {
            state.SkipWithError("the test program's field was not found over AT-SPI");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto _ : state)
        if (!bareElementAt(x, y)) {
            state.SkipWithError("the field went away");
            return;
        }
}
BENCHMARK(BM_Baseline_BareLibatspi)->UseRealTime();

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
BENCHMARK(BM_ElementAtPoint)->UseRealTime();

void BM_LayeredElementAtPoint(benchmark::State& state) {
    if (!haveProgram(state)) return;
    auto windowLevel = std::make_shared<X11WindowAccessibility>(std::make_shared<X11Displays>());
    LayeredAccessibility layered(windowLevel, windowLevel, contents(), windowLevel);
    elementLoop(state, layered);
}
BENCHMARK(BM_LayeredElementAtPoint)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"backend / bare libatspi", "BM_ElementAtPoint/real_time", "BM_Baseline_BareLibatspi/real_time", 1.5},
         {"layered / bare libatspi", "BM_LayeredElementAtPoint/real_time", "BM_Baseline_BareLibatspi/real_time"}});
}
