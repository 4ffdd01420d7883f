// Signed GET round trips per second through the HTTP engine over loopback, on one keep-alive
// connection and on 16 concurrent ones, beside the same client against a minimal Asio server that
// answers every head with one fixed response. Both servers run on one io_context thread, as the
// control queue does. The requests go out in rounds that the nonce register accepts (one a second,
// see signed_client.h) and only the rounds are timed. Counters: engine_rps, echo_rps and
// ratio = engine_rps / echo_rps.

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "base/clock.h"
#include "bench/loopback_bench.h"
#include "bench/signed_client.h"
#include "kit/request_signature.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr std::string_view kPingBody = R"({"ok":true,"host":"bench","protocol_version":"2.1"})";

class PingRouter final : public SyncHttpRouter {
  protected:
    HTTPResponse handle(const HttpRouteRequest&) override {
        return makeJSONResponse(200, std::string(kPingBody), {}, false);
    }
};

// The baseline: reads heads and answers each with the same bytes the engine writes for the ping.
asio::awaitable<void> fixedAnswerConnection(asio::ip::tcp::socket socket, std::string answer) {
    std::string buffer;
    char chunk[65536];
    while (true) {
        std::error_code ec;
        const size_t got = co_await socket.async_read_some(asio::buffer(chunk),
                                                           asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        buffer.append(chunk, got);
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
            buffer.erase(0, end + 4);
            co_await asio::async_write(socket, asio::buffer(answer),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
        }
    }
}

struct Servers {
    PairedStore paired;
    HttpConnectionEngine engine{{std::make_shared<DeviceStoreAuthenticator>(paired.store),
                                 std::make_shared<PingRouter>(), nullptr, nullptr, nullptr, nullptr}};
    BenchServer engineServer{"engine-server", [this](asio::ip::tcp::socket socket) -> asio::awaitable<void> {
                                 co_await engine.handleConnection(std::move(socket));
                             }};
    BenchServer echoServer{"echo-server", [](asio::ip::tcp::socket socket) {
                               HTTPResponse ping = makeJSONResponse(200, std::string(kPingBody), {}, false);
                               std::string answer = responseHead(ping, true) + std::string(kPingBody);
                               return fixedAnswerConnection(std::move(socket), std::move(answer));
                           }};
};

// Round trips per second of `connections` clients doing `perClient` round trips each, in parallel,
// in rounds of at most kSignedPerRound requests; the time between rounds is not counted.
double measure(uint16_t port, const std::string& secret, int connections, int perClient) {
    std::vector<std::unique_ptr<BenchClient>> clients;
    for (int i = 0; i < connections; ++i) clients.push_back(std::make_unique<BenchClient>(port, secret));
    for (auto& client : clients) client->roundTrip();  // warm the connection
    const int perRound = std::max(1, kSignedPerRound / connections);
    const int rounds = (perClient + perRound - 1) / perRound;
    // Every client thread and this one meet before and after each round.
    std::barrier meet(connections + 1);
    std::mutex errorMutex;
    std::string error;
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        threads.emplace_back([&, client = client.get()] {
            for (int round = 0; round < rounds; ++round) {
                meet.arrive_and_wait();
                try {
                    for (int i = round * perRound; i < std::min(perClient, (round + 1) * perRound); ++i)
                        client->roundTrip();
                } catch (const std::exception& e) {
                    // Keeps meeting the others, so that the run ends and reports the error.
                    std::lock_guard lock(errorMutex);
                    if (error.empty()) error = e.what();
                }
                meet.arrive_and_wait();
            }
        });
    }
    double seconds = 0;
    for (int round = 0; round < rounds; ++round) {
        waitForNextSecond();
        const auto start = std::chrono::steady_clock::now();
        meet.arrive_and_wait();
        meet.arrive_and_wait();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    for (auto& thread : threads) thread.join();
    if (!error.empty()) throw std::runtime_error(error);
    return connections * perClient / seconds;
}

void runComparison(benchmark::State& state, int connections, int perClient) {
    Servers servers;
    double engineTotal = 0;
    double echoTotal = 0;
    try {
        for (auto _ : state) {
            // Alternate so drift on a shared machine hits both sides alike.
            echoTotal += measure(servers.echoServer.port(), servers.paired.secret, connections, perClient);
            engineTotal +=
                measure(servers.engineServer.port(), servers.paired.secret, connections, perClient);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["engine_rps"] = engineTotal / runs;
    state.counters["echo_rps"] = echoTotal / runs;
    state.counters["ratio"] = engineTotal / echoTotal;
}

void BM_SignedGet_OneKeepAliveConnection(benchmark::State& state) {
    runComparison(state, 1, 4000);
}
BENCHMARK(BM_SignedGet_OneKeepAliveConnection)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SignedGet_16Connections(benchmark::State& state) {
    runComparison(state, 16, 250);
}
BENCHMARK(BM_SignedGet_16Connections)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
