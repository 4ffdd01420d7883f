// Signed round trips of the command word "move" beside the ping, both through the program's API
// router and HTTP engine on one keep-alive loopback connection, in the same run. Counters: ping_rps,
// move_rps and ratio = time of a move round trip / time of a ping round trip (target at most 1.2).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/control_routes.h"
#include "TavlinMac/api/install_api_router.h"
#include "bench/server_bench.h"
#include "bench/signed_client.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

// Counts moves and does nothing else.
struct CountingEngine final : CommandEngine {
    std::atomic<uint64_t> moves{0};
    SessionSecurityState sessionSecurityState() override { return {}; }
    void moveRelative(std::optional<double>, int, double, double) override { moves.fetch_add(1); }
    void gotoXY(bool, double, double) override {}
    void scroll(double, double) override {}
    void mediaScrub(CVMediaScrubPhase, double, double) override {}
    void zoom(int) override {}
    void click(EngineMouseButton, int, std::optional<int>) override {}
    void buttonDown(EngineMouseButton) override {}
    void buttonUp(EngineMouseButton) override {}
    void keyCombo(const std::string&, int) override {}
    void keyComboSync(const std::string&, int) override {}
    bool paste() override { return false; }
    void typeText(const std::string&) override {}
    void typeDelta(int, const std::string&, bool) override {}
    void releaseAll() override {}
    ShakeResult shakeCursor() override { return {}; }
    void editableAt(bool, std::function<void(EditableCheckResult)> completion) override { completion({}); }
};

struct RoutedServer {
    Bench bench;
    std::shared_ptr<CountingEngine> engine = std::make_shared<CountingEngine>();

    RoutedServer() {
        ApiRouter::Services services;
        services.server = bench.server;
        // Addresses are enumerated by the system otherwise, which would weigh on the ping alone.
        services.endpointCandidates = [] { return std::vector<EndpointCandidate>{}; };
        auto context = std::make_shared<CommandContext>();
        context->engine = engine;
        context->systemInterface = makeUnsupportedSystemInterface();
        context->bridges = makeStandInMediaBridges(nullptr);
        context->audio = std::make_shared<NoopAudio>();
        addCommandRoutes(services, context);
        installApiRouter(*bench.server, std::make_shared<ApiRouter>(std::move(services)));
    }
};

double roundTripsPerSecond(BenchClient& client, const std::string& target, int count) {
    const auto start = Steady::now();
    for (int i = 0; i < count; ++i) client.roundTrip(target);
    return count / std::chrono::duration<double>(Steady::now() - start).count();
}

void BM_MoveBesidePing_OneKeepAliveConnection(benchmark::State& state) {
    RoutedServer server;
    BenchClient client(server.bench.server->tcpPort(), server.bench.secret);
    const std::string ping = "/api/v2/ping";
    const std::string move = "/api/v2/cmd?c=move&dx=1.5&dy=-0.5";
    double pingTotal = 0;
    double moveTotal = 0;
    // Each run starts in a fresh second and stays within one round of signed requests.
    constexpr int perRun = kSignedPerRound / 2;
    try {
        client.roundTrip(ping);
        client.roundTrip(move);
        for (auto _ : state) {
            state.PauseTiming();
            waitForNextSecond();
            state.ResumeTiming();
            // Alternate so drift on a shared machine hits both sides alike.
            pingTotal += roundTripsPerSecond(client, ping, perRun);
            moveTotal += roundTripsPerSecond(client, move, perRun);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ping_rps"] = pingTotal / runs;
    state.counters["move_rps"] = moveTotal / runs;
    state.counters["ratio"] = pingTotal / moveTotal;
    if (server.engine->moves.load() == 0) state.SkipWithError("no move reached the engine");
}
BENCHMARK(BM_MoveBesidePing_OneKeepAliveConnection)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
