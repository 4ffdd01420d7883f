// Signed pings per second through the login-window agent's HTTP side on one keep-alive loopback
// connection, beside the same signed pings through the application's HTTP engine and API router on one
// keep-alive connection of their own, in the same run. Every ping carries a fresh nonce, so both
// servers check the signature, take the nonce and answer with their proof.
//
// The requests go out in rounds that the nonce register accepts (see signed_client.h), each pair of
// rounds in a fresh second; the two sides alternate which goes first, and only the rounds are timed.
// Counters: agent_rps, application_rps and ratio = agent_rps / application_rps.
// Target: the agent keeps at least 0.8 of the application's rate.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/install_api_router.h"
#include "bench/prelogin_agent.h"
#include "bench/ratio_reporter.h"
#include "bench/recording_poster.h"
#include "bench/server_bench.h"
#include "bench/signed_client.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr double kTargetRatio = 0.8;
const std::string kPing = "/api/v2/ping";

// The application's network server with its HTTP engine in front of the API router, which answers the
// ping itself.
struct Application {
    Bench bench;

    Application() {
        ApiRouter::Services services;
        services.server = bench.server;
        // Addresses are enumerated by the system otherwise; the agent names no addresses in its answer.
        services.endpointCandidates = [] { return std::vector<EndpointCandidate>{}; };
        installApiRouter(*bench.server, std::make_shared<ApiRouter>(std::move(services)));
    }
};

double pingsPerSecond(BenchClient& client, int count) {
    const auto start = Steady::now();
    for (int i = 0; i < count; ++i) client.roundTrip(kPing);
    return count / std::chrono::duration<double>(Steady::now() - start).count();
}

// The last run's ratio, for the line after the table.
double measuredRatio = 0;

void BM_SignedPing_AgentBesideApplication(benchmark::State& state) {
    Agent agent(std::make_shared<bench_support::RecordingPoster>());
    Application application;
    double agentTotal = 0;
    double applicationTotal = 0;
    try {
        BenchClient toAgent(agent.server->tcpPort(), agent.secret);
        BenchClient toApplication(application.bench.server->tcpPort(), application.bench.secret);
        toAgent.roundTrip(kPing);
        toApplication.roundTrip(kPing);
        bool agentFirst = true;
        for (auto _ : state) {
            state.PauseTiming();
            waitForNextSecond();
            state.ResumeTiming();
            // Each side has a store of its own, so each round may fill its register's second.
            if (agentFirst) {
                agentTotal += pingsPerSecond(toAgent, kSignedPerRound);
                applicationTotal += pingsPerSecond(toApplication, kSignedPerRound);
            } else {
                applicationTotal += pingsPerSecond(toApplication, kSignedPerRound);
                agentTotal += pingsPerSecond(toAgent, kSignedPerRound);
            }
            agentFirst = !agentFirst;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["agent_rps"] = agentTotal / runs;
    state.counters["application_rps"] = applicationTotal / runs;
    state.counters["ratio"] = agentTotal / applicationTotal;
    measuredRatio = agentTotal / applicationTotal;
}
BENCHMARK(BM_SignedPing_AgentBesideApplication)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(argc, argv, {}, [] {
        if (measuredRatio <= 0) return;
        std::printf("ratio %-50s %.3g  (target >= %.2f: %s)\n",
                    "agent / application, signed pings per second", measuredRatio, kTargetRatio,
                    measuredRatio >= kTargetRatio ? "met" : "NOT met");
    });
}
