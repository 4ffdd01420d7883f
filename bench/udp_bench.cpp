// The packet channel's hot path, measured end to end over loopback: a sender seals `move` frames of
// a paired phone and the running server receives, authenticates against its device store, opens,
// decodes and dispatches them into an input engine that does nothing.
//
//   BM_ServerReceiveMove              datagrams per second through the whole server path
//   BM_Baseline_BareOpenMove          one bare ChaCha20-Poly1305 open on a keyed context
//   BM_Baseline_LoopbackRecvOpenMove  a thread of our own doing recv + bare open from the same sender
//   BM_ServerArrivalToEngine          one datagram at a time: send → engine call (p50, p99)
//   BM_Baseline_LoopbackArrival       one datagram at a time: send → a blocked recv() returns
//   BM_StormForged                    forged datagrams from 32 sources beside the phone's heartbeats:
//                                     the rate the server keeps up with, and its CPU per datagram
//   BM_StormPhoneFrames               the same for the phone's own frames; the ratio of the two
//                                     should be at most 1 (forged traffic absorbed at least as fast)
//   BM_StormForgedAtRate/N            forged datagrams offered at N per second for a second, without
//                                     flow control: the heartbeats that went unanswered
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
#include <fstream>
#include <string>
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

// ---- a storm of forged datagrams beside the phone ----
//
// The same flow control as above (at most kInFlight datagrams ahead of the server), so the figures
// are the rates the server keeps up with: at any lower rate its socket never fills and no heartbeat
// is lost. A heartbeat of the phone goes after every kBeatEvery datagrams, in both runs, and every one
// must be answered.

constexpr uint64_t kBeatEvery = 256;
constexpr std::size_t kSources = 32;
// Datagrams sent from one source before the next takes over.
constexpr std::size_t kPerSource = 8;

// Forged frames of every kind a peer without the phone's key can make: replays of the phone's own
// frames, flipped tags, the wrong direction, unknown device hashes and truncated frames.
std::vector<std::vector<uint8_t>> forgedFrames(Sender& phone, std::size_t count) {
    auto& b = bench();
    const auto key = CVCrypto::deriveSessionKey(std::string_view(b.secret));
    const uint64_t hash = CVCrypto::deviceIDHash(b.deviceID);
    const auto strangerKey = CVCrypto::deriveSessionKey(std::string_view(CVCrypto::generateDeviceSecret()));
    const uint64_t base = static_cast<uint64_t>(steadyNanos()) << 1;  // far past the phone's numbers
    std::vector<std::vector<uint8_t>> replays;
    for (int i = 0; i < 64; ++i) {
        replays.push_back(phone.nextFrame());
        phone.send(replays.back());
    }
    std::vector<std::vector<uint8_t>> out;
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t seq = base + i;
        switch (i % 5) {
            case 0:
                out.push_back(replays[i % replays.size()]);
                break;
            case 1: {
                auto f = kMove.encrypted(hash, seq, key, kClient);
                f[f.size() - 1 - i % 16] ^= 0x20;
                out.push_back(std::move(f));
                break;
            }
            case 2:
                out.push_back(kMove.encrypted(hash, seq, key,
                                              static_cast<uint32_t>(CVPacketDirection::serverToClient)));
                break;
            case 3:
                out.push_back(kMove.encrypted(hash ^ 0x5a5a, seq, strangerKey, kClient));
                break;
            default: {
                auto f = kMove.encrypted(hash, seq, key, kClient);
                f.resize(i % CVFrameHeader::minimumFrameLength);
                out.push_back(std::move(f));
            }
        }
    }
    return out;
}

// 32 loopback sockets that take turns, kPerSource datagrams at a time.
class Sources {
  public:
    explicit Sources(uint16_t port) {
        for (std::size_t i = 0; i < kSources; ++i) {
            fds_.push_back(udpSocket());
            connectTo(fds_.back(), port);
        }
    }
    ~Sources() {
        for (int fd : fds_) ::close(fd);
    }
    void queue(const std::vector<uint8_t>& frame) {
        batch_.push_back(frame);
        if (batch_.size() == kPerSource) flush();
    }
    void flush() {
        if (batch_.empty()) return;
        sendBatch(fds_[next_++ % fds_.size()], batch_);
    }

  private:
    std::vector<int> fds_;
    std::size_t next_ = 0;
    std::vector<std::vector<uint8_t>> batch_;
};

// CPU time the server's UDP queue thread has used, from the scheduler's account of it: what a
// datagram costs the server, whoever else runs on the machine.
uint64_t udpQueueCpuNanos() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "tavlin.net.udp") continue;
        std::ifstream stat(task.path() / "schedstat");
        uint64_t onCpu = 0;
        stat >> onCpu;
        return onCpu;
    }
    return 0;
}

// Server CPU per datagram of the two storm runs, for the closing lines.
double forgedCpuNs = 0;
double phoneFrameCpuNs = 0;

// Runs the storm: `queue` sends one datagram of the run, `flush` lets the queued ones go, `processed`
// counts what the server has handled of them.
template <class Queue, class Flush, class Processed>
void runBesideThePhone(benchmark::State& state, Sender& phone, const Queue& queue, const Flush& flush,
                       const Processed& processed, double& cpuPerDatagram) {
    const uint64_t start = processed();
    const uint64_t cpuBefore = udpQueueCpuNanos();
    const uint64_t answersBefore = phone.answers();
    const uint32_t beatsBefore = phone.heartbeatsSent();
    uint64_t sent = 0;
    for (auto _ : state) {
        queue(sent);
        ++sent;
        if (sent % kBeatEvery == 0) {
            flush();
            phone.sendHeartbeat();
        }
        if (sent % kBatch == 0) {
            flush();
            if (!waitFor([&] { return processed() - start + kInFlight; }, sent)) {
                state.SkipWithError("datagrams were lost");
                return;
            }
        }
    }
    flush();
    if (!waitFor([&] { return processed() - start; }, sent)) {
        state.SkipWithError("datagrams were lost");
        return;
    }
    const uint64_t beats = phone.heartbeatsSent() - beatsBefore;
    waitFor([&] { return phone.answers() - answersBefore; }, beats);
    const uint64_t answered = phone.answers() - answersBefore;
    // The heartbeats' answers are in it too, alike in both runs.
    cpuPerDatagram = static_cast<double>(udpQueueCpuNanos() - cpuBefore) / static_cast<double>(sent);
    state.counters["server_cpu_ns"] = cpuPerDatagram;
    state.counters["heartbeats"] = static_cast<double>(beats);
    state.counters["heartbeats_lost"] = static_cast<double>(beats - std::min<uint64_t>(beats, answered));
    if (answered != beats) state.SkipWithError("heartbeats were lost");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}

void BM_StormForged(benchmark::State& state) {
    auto& b = bench();
    Sender phone(b.deviceID, b.secret, b.server->udpPort());
    const auto frames = forgedFrames(phone, 4096);
    Sources sources(b.server->udpPort());
    runBesideThePhone(
        state, phone, [&](uint64_t i) { sources.queue(frames[i % frames.size()]); }, [&] { sources.flush(); },
        [&] { return b.server->datagramDrops().total(); }, forgedCpuNs);
}
BENCHMARK(BM_StormForged)->UseRealTime();

void BM_StormPhoneFrames(benchmark::State& state) {
    auto& b = bench();
    Sender phone(b.deviceID, b.secret, b.server->udpPort());
    runBesideThePhone(
        state, phone, [&](uint64_t) { phone.queue(); }, [&] { phone.flush(); },
        [&] { return b.engine->packets.load(std::memory_order_acquire); }, phoneFrameCpuNs);
}
BENCHMARK(BM_StormPhoneFrames)->UseRealTime();

// Forged datagrams offered at a fixed rate with no flow control, as a hostile peer sends them, for
// one second; a heartbeat every millisecond. Counts the heartbeats that got no answer.
void BM_StormForgedAtRate(benchmark::State& state) {
    auto& b = bench();
    const double rate = static_cast<double>(state.range(0));
    Sender phone(b.deviceID, b.secret, b.server->udpPort());
    const auto frames = forgedFrames(phone, 4096);
    Sources sources(b.server->udpPort());
    const uint64_t dropsBefore = b.server->datagramDrops().total();
    const uint64_t answersBefore = phone.answers();
    const uint32_t beatsBefore = phone.heartbeatsSent();
    uint64_t sent = 0;
    for (auto _ : state) {
        const int64_t begin = steadyNanos();
        const int64_t end = begin + 1'000'000'000;
        int64_t nextBeat = begin;
        for (int64_t now = begin; now < end; now = steadyNanos()) {
            const auto due = static_cast<uint64_t>(static_cast<double>(now - begin) * rate / 1e9);
            while (sent < due) sources.queue(frames[sent++ % frames.size()]);
            sources.flush();
            if (now >= nextBeat) {
                phone.sendHeartbeat();
                nextBeat += 1'000'000;
            }
        }
    }
    // Whatever the socket still holds is handled before the count is read.
    waitFor([&] { return b.server->datagramDrops().total() - dropsBefore; }, sent);
    const uint64_t beats = phone.heartbeatsSent() - beatsBefore;
    waitFor([&] { return phone.answers() - answersBefore; }, beats);
    const uint64_t answered = phone.answers() - answersBefore;
    const uint64_t handled = b.server->datagramDrops().total() - dropsBefore;
    state.counters["offered_per_s"] = rate;
    state.counters["handled_share"] =
        static_cast<double>(handled) / static_cast<double>(std::max<uint64_t>(1, sent));
    state.counters["heartbeats"] = static_cast<double>(beats);
    state.counters["heartbeats_lost"] = static_cast<double>(beats - std::min<uint64_t>(beats, answered));
}
BENCHMARK(BM_StormForgedAtRate)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(30'000)
    ->Arg(60'000)
    ->Arg(120'000)
    ->Arg(200'000);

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
        {{"forged datagram beside the phone / phone's own frame (<= 1: forged absorbed at least as fast)",
          "BM_StormForged/real_time", "BM_StormPhoneFrames/real_time", 1.0},
         {"server receive path per datagram / bare open", "BM_ServerReceiveMove/real_time",
          "BM_Baseline_BareOpenMove"},
         {"server receive path / own recv + bare open", "BM_ServerReceiveMove/real_time",
          "BM_Baseline_LoopbackRecvOpenMove/real_time"},
         {"own recv + bare open / bare open", "BM_Baseline_LoopbackRecvOpenMove/real_time",
          "BM_Baseline_BareOpenMove"}},
        [] {
            if (forgedCpuNs > 0 && phoneFrameCpuNs > 0) {
                std::printf(
                    "server CPU per datagram: forged %.0f ns, phone's own frame %.0f ns (ratio %.2f)\n",
                    forgedCpuNs, phoneFrameCpuNs, forgedCpuNs / phoneFrameCpuNs);
            }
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
