// The packet channel's hot path, measured end to end over loopback: a sender seals `move` frames of
// a paired phone and the running server receives, authenticates against its device store, opens,
// decodes and dispatches them into an input engine that does nothing.
//
//   BM_ServerReceiveMove              datagrams per second through the whole server path
//   BM_Baseline_BareOpenMove          one bare ChaCha20-Poly1305 open on a keyed context
//   BM_Baseline_LoopbackRecvOpenMove  a thread of our own doing recv + bare open from the same sender
//   BM_ServerArrivalToEngine          one datagram at a time: send → engine call (p50, p99)
//   BM_Baseline_LoopbackArrival       one datagram at a time: send → a blocked recv() returns
//
// The added latency of the server is the difference of the two one-at-a-time medians (and 99th
// percentiles): both include the same kernel loopback hop and thread wake-up.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/bare_cipher.h"
#include "bench/ratio_reporter.h"
#include "bench/server_bench.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

// Datagrams the sender lets run ahead of the receiver, well inside the default socket buffer.
constexpr uint64_t kInFlight = 128;

Bench& bench() {
    static Bench b;
    return b;
}

// Waits until `count` reaches `target`; false when it stops moving for a second (datagrams lost).
template <class Count>
bool waitFor(const Count& count, uint64_t target) {
    uint64_t last = count();
    auto since = Steady::now();
    while (count() < target) {
        const uint64_t now = count();
        if (now != last) {
            last = now;
            since = Steady::now();
        } else if (Steady::now() - since > std::chrono::seconds(1)) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// ---- throughput ----

void BM_ServerReceiveMove(benchmark::State& state) {
    auto& b = bench();
    Sender sender(b.deviceID, b.secret, b.server->udpPort());
    auto processed = [&] { return b.engine->packets.load(std::memory_order_acquire); };
    const uint64_t start = processed();
    uint64_t sent = 0;
    for (auto _ : state) {
        sender.queue();
        if (++sent % kBatch == 0 && !waitFor([&] { return processed() - start + kInFlight; }, sent)) {
            state.SkipWithError("datagrams were lost");
            break;
        }
    }
    sender.flush();
    if (!waitFor([&] { return processed() - start; }, sent)) state.SkipWithError("datagrams were lost");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_ServerReceiveMove)->UseRealTime();

void BM_Baseline_BareOpenMove(benchmark::State& state) {
    auto& b = bench();
    const auto key = CVCrypto::deriveSessionKey(std::string_view(b.secret));
    const uint64_t seq = 1;
    const auto frame = kMove.encrypted(CVCrypto::deviceIDHash(b.deviceID), seq, key, kClient);
    const auto nonce = CVCrypto::makeNonce(kClient, seq);
    const bench_support::BareCipher bare(key.bytes(), nonce, false);
    uint8_t plain[64];
    for (auto _ : state) {
        if (!bare.openFrame(nonce, frame, plain)) state.SkipWithError("bare open failed");
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_Baseline_BareOpenMove);

// A receiver of our own with nothing but the kernel and the cipher in its way.
struct BareReceiver {
    int fd = udpSocket();
    std::atomic<uint64_t> received{0};
    std::atomic<int64_t> lastNs{0};
    std::atomic<bool> stopping{false};
    std::optional<bench_support::BareCipher> cipher;
    std::thread thread;

    explicit BareReceiver(const CVSessionKey& key)
        : cipher(std::in_place, key.bytes(), CVCrypto::makeNonce(kClient, 0), false) {
        timeval timeout{0, 100'000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        thread = std::thread([this] {
            uint8_t buffer[2048];
            uint8_t plain[2048];
            while (!stopping.load()) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < static_cast<ssize_t>(CVFrameHeader::minimumFrameLength)) continue;
                const std::span<const uint8_t> frame(buffer, static_cast<std::size_t>(n));
                const auto header = CVFrameHeader::parse(frame);
                if (!cipher->openFrame(CVCrypto::makeNonce(kClient, header.seq), frame, plain)) continue;
                lastNs.store(steadyNanos(), std::memory_order_relaxed);
                received.fetch_add(1, std::memory_order_release);
            }
        });
    }
    ~BareReceiver() {
        stopping = true;
        thread.join();
        ::close(fd);
    }
};

void BM_Baseline_LoopbackRecvOpenMove(benchmark::State& state) {
    auto& b = bench();
    BareReceiver receiver(CVCrypto::deriveSessionKey(std::string_view(b.secret)));
    Sender sender(b.deviceID, b.secret, portOf(receiver.fd));
    auto processed = [&] { return receiver.received.load(std::memory_order_acquire); };
    uint64_t sent = 0;
    for (auto _ : state) {
        sender.queue();
        if (++sent % kBatch == 0 && !waitFor([&] { return processed() + kInFlight; }, sent)) {
            state.SkipWithError("datagrams were lost");
            break;
        }
    }
    sender.flush();
    if (!waitFor(processed, sent)) state.SkipWithError("datagrams were lost");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_Baseline_LoopbackRecvOpenMove)->UseRealTime();

// ---- latency, one datagram at a time ----

struct Percentiles {
    double p50Us = 0;
    double p99Us = 0;
};
Percentiles serverLatency;
Percentiles bareLatency;

Percentiles percentiles(std::vector<int64_t> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2] / 1000.0, samples[samples.size() * 99 / 100] / 1000.0};
}

template <class Count, class Last>
void measureArrival(benchmark::State& state, Sender& sender, const Count& count, const Last& lastNs,
                    Percentiles& out) {
    std::vector<int64_t> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const uint64_t before = count();
        const int64_t t0 = steadyNanos();
        sender.sendOne();
        if (!waitFor(count, before + 1)) {
            state.SkipWithError("datagram was lost");
            break;
        }
        samples.push_back(lastNs() - t0);
    }
    out = percentiles(std::move(samples));
    state.counters["p50_us"] = out.p50Us;
    state.counters["p99_us"] = out.p99Us;
}

void BM_ServerArrivalToEngine(benchmark::State& state) {
    auto& b = bench();
    Sender sender(b.deviceID, b.secret, b.server->udpPort());
    measureArrival(
        state, sender, [&] { return b.engine->packets.load(std::memory_order_acquire); },
        [&] { return b.engine->lastCallNs.load(std::memory_order_relaxed); }, serverLatency);
}
BENCHMARK(BM_ServerArrivalToEngine)->UseRealTime()->Iterations(20000);

void BM_Baseline_LoopbackArrival(benchmark::State& state) {
    auto& b = bench();
    BareReceiver receiver(CVCrypto::deriveSessionKey(std::string_view(b.secret)));
    Sender sender(b.deviceID, b.secret, portOf(receiver.fd));
    measureArrival(
        state, sender, [&] { return receiver.received.load(std::memory_order_acquire); },
        [&] { return receiver.lastNs.load(std::memory_order_relaxed); }, bareLatency);
}
BENCHMARK(BM_Baseline_LoopbackArrival)->UseRealTime()->Iterations(20000);

}  // namespace

int main(int argc, char** argv) {
    const int status = bench_support::runWithRatios(
        argc, argv,
        {{"server receive path per datagram / bare open", "BM_ServerReceiveMove/real_time",
          "BM_Baseline_BareOpenMove"},
         {"server receive path / own recv + bare open", "BM_ServerReceiveMove/real_time",
          "BM_Baseline_LoopbackRecvOpenMove/real_time"},
         {"own recv + bare open / bare open", "BM_Baseline_LoopbackRecvOpenMove/real_time",
          "BM_Baseline_BareOpenMove"}},
        [] {
            if (serverLatency.p50Us <= 0 || bareLatency.p50Us <= 0) return;
            std::printf("latency send→engine call      p50 %.1f us  p99 %.1f us\n", serverLatency.p50Us,
                        serverLatency.p99Us);
            std::printf("latency send→bare recv return p50 %.1f us  p99 %.1f us\n", bareLatency.p50Us,
                        bareLatency.p99Us);
            std::printf(
                "added by the server           p50 %.1f us  p99 %.1f us  (ratio p50 %.2f, p99 %.2f)\n",
                serverLatency.p50Us - bareLatency.p50Us, serverLatency.p99Us - bareLatency.p99Us,
                serverLatency.p50Us / bareLatency.p50Us, serverLatency.p99Us / bareLatency.p99Us);
        });
    return status;
}
