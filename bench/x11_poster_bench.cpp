// Pointer moves into the X server through the XTest event poster, and through the input engine's
// packet entry into that poster, beside bare XTestFakeMotionEvent calls with a flush each on a
// connection of the benchmark's own, all in the same run against the same display. Run it where
// DISPLAY names an X server (scripts/test-env.sh starts an Xvfb).
//
//   BM_Baseline_BareXTestMotion   XTestFakeMotionEvent + XFlush
//   BM_PosterMove                 X11EventPoster::post of a mouse-moved event
//   BM_EngineHandlePacketMove     InjectionEngine::handlePacket of a move packet, lane work included
//
// Target: at least 0.8 times the bare rate, so at most 1.25 times its time per move. Every figure is
// real time: the engine's moves run on its lane, and every flush may wait for the server.
#include <benchmark/benchmark.h>

#include <memory>

#include "TavlinMac/probes/injection_engine.h"
#include "bench/ratio_reporter.h"
#include "bench/x_display.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace tavlin;

void BM_Baseline_BareXTestMotion(benchmark::State& state) {
    if (!bench_support::haveXDisplay(state)) return;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("the display cannot be opened");
        return;
    }
    int x = 0;
    for (auto _ : state) {
        XTestFakeMotionEvent(display, DefaultScreen(display), 300 + (x ^= 1), 300, CurrentTime);
        XFlush(display);
    }
    XSync(display, False);
    XCloseDisplay(display);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_BareXTestMotion)->UseRealTime();

void BM_PosterMove(benchmark::State& state) {
    if (!bench_support::haveXDisplay(state)) return;
    auto displays = std::make_shared<X11Displays>();
    X11EventPoster poster(displays);
    MouseEvent event;
    event.type = EventType::mouseMoved;
    event.position = {300, 300};
    int x = 0;
    for (auto _ : state) {
        event.position.x = 300 + (x ^= 1);
        poster.post(event);
    }
    poster.pointerLocation();  // a round trip: the server has had every move
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PosterMove)->UseRealTime();

void BM_EngineHandlePacketMove(benchmark::State& state) {
    if (!bench_support::haveXDisplay(state)) return;
    auto displays = std::make_shared<X11Displays>();
    InjectionEngine::Dependencies deps;
    deps.poster = std::make_shared<X11EventPoster>(displays);
    deps.displays = displays;
    InjectionEngine engine(false, std::move(deps));
    // Back and forth by the same amount, so the pointer stays clear of the edges.
    const CVPacket moves[2] = {CVPacket::move{2.0f, 1.0f, 8}, CVPacket::move{-2.0f, -1.0f, 8}};
    unsigned n = 0;
    for (auto _ : state) {
        engine.handlePacket(moves[++n & 1]);
        // The lane's work counts: a queue that only grows would measure the queue.
        if ((n & 0xFF) == 0) engine.waitUntilIdle();
    }
    engine.waitUntilIdle();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineHandlePacketMove)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"poster move / bare XTest motion", "BM_PosterMove/real_time",
          "BM_Baseline_BareXTestMotion/real_time", 1.25},
         {"engine move packet / bare XTest motion", "BM_EngineHandlePacketMove/real_time",
          "BM_Baseline_BareXTestMotion/real_time", 1.25}});
}
