// Sealed `move` datagrams per second through the login-window agent's receive path (flow, open, replay
// window, dispatch) into a pre-login engine and its recording poster, beside the application server's
// UDP path into the same kind of engine and poster, in the same run.
//
//   BM_AgentReceiveMove        rounds of moves and a closing click through the agent
//   BM_ApplicationReceiveMove  the same through the application's network server (the baseline)
//
// A round ends when the click of its end has been posted: the engine's lanes may coalesce moves, so
// the click is what is counted. Target: the agent keeps at least 0.9 of the application's rate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "bench/prelogin_agent.h"
#include "bench/ratio_reporter.h"
#include "bench/recording_poster.h"
#include "bench/server_bench.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr int kMovesPerRound = 512;
const CVPacket kClick = CVPacket::button{CVMouseButton::left, CVButtonAction::click, 0};

// Counts the clicks' releases among the posted events.
class ClickCountingPoster final : public EventPoster {
  public:
    bool available() const override { return true; }
    void post(const MouseEvent& event) override {
        if (event.type == EventType::leftMouseUp) clicks.fetch_add(1, std::memory_order_release);
        inner_.post(event);
    }
    void post(const ScrollEvent& event) override { inner_.post(event); }
    void post(const KeyEvent& event) override { inner_.post(event); }
    void post(const SystemDefinedEvent& event) override { inner_.post(event); }
    void warp(Point to) override { inner_.warp(to); }
    std::optional<Point> pointerLocation() override { return inner_.pointerLocation(); }

    std::atomic<uint64_t> clicks{0};

  private:
    bench_support::RecordingPoster inner_;
};

// One round: the moves, then a click; done once the click is posted.
void runRounds(benchmark::State& state, Sender& sender, const ClickCountingPoster& poster) {
    uint64_t rounds = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMovesPerRound; ++i) sender.queue();
        sender.flush();
        sender.send(sender.seal(kClick));
        ++rounds;
        const auto since = Steady::now();
        while (poster.clicks.load(std::memory_order_acquire) < rounds) {
            if (Steady::now() - since > std::chrono::seconds(5)) {
                state.SkipWithError("a round was lost");
                return;
            }
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(rounds) * (kMovesPerRound + 1));
}

void BM_AgentReceiveMove(benchmark::State& state) {
    auto poster = std::make_shared<ClickCountingPoster>();
    Agent agent(poster);
    Sender sender(agent.deviceID, agent.secret, agent.server->udpPort());
    runRounds(state, sender, *poster);
}
BENCHMARK(BM_AgentReceiveMove)->UseRealTime();

void BM_ApplicationReceiveMove(benchmark::State& state) {
    auto poster = std::make_shared<ClickCountingPoster>();
    Bench application(engineOn(false, poster));
    Sender sender(application.deviceID, application.secret, application.server->udpPort());
    runRounds(state, sender, *poster);
}
BENCHMARK(BM_ApplicationReceiveMove)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Time per datagram: at most 1/0.9 of the application's means at least 0.9 of its rate.
    return bench_support::runWithRatios(
        argc, argv,
        {{"agent / application, time per move (rate >= 0.9x)", "BM_AgentReceiveMove/real_time",
          "BM_ApplicationReceiveMove/real_time", 1.0 / 0.9}});
}
