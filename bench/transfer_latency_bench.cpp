// What a large upload costs everyone else: the running server with its HTTP engine takes a signed
// upload (1 GiB by default) on one connection while a phone pings on another and sends move
// datagrams, one at a time. The same pings and datagrams are measured with the server idle in the
// same run, before and after the upload, so the ratios compare like with like on a shared machine.
//
//   ping p99 during the upload / idle        target at most 2
//   datagram arrival-to-engine p99, during the upload / idle   target at most 1.5
//
// Size: TAVLIN_LATENCY_BENCH_MIB (default 1024), e.g. TAVLIN_LATENCY_BENCH_MIB=256 for a quick run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "bench/loopback_bench.h"
#include "bench/percentiles.h"
#include "bench/server_bench.h"
#include "kit/models_pairing.h"
#include "kit/sha256_stream.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr size_t kBlockBytes = 1 << 20;

int64_t uploadBytes() {
    return mebibytesFromEnvironment("TAVLIN_LATENCY_BENCH_MIB", 1024);
}

// Answers every route with a small JSON body, as the ping route does.
class PongRouter final : public SyncHttpRouter {
  protected:
    HTTPResponse handle(const HttpRouteRequest&) override {
        return jsonResponse(200, SimpleStatusResponse{true, std::nullopt, std::nullopt});
    }
};

struct Samples {
    std::vector<int64_t> pings;
    std::vector<int64_t> arrivals;
};

struct Phase {
    Percentiles ping;
    Percentiles arrival;

    explicit Phase(Samples samples = {})
        : ping(percentiles(std::move(samples.pings))), arrival(percentiles(std::move(samples.arrivals))) {}
};

class LatencyRig {
  public:
    LatencyRig() {
        HttpEngineDependencies dependencies;
        dependencies.authenticator = std::make_shared<DeviceStoreAuthenticator>(b_.store);
        dependencies.router = std::make_shared<PongRouter>();
        dependencies.host = b_.server->httpEngineHost();
        dependencies.streamHandlers = b_.server->streamTransferHandlers();
        HttpEngineSettings settings;
        settings.localLoopbackToken = b_.server->localLoopbackToken();
        b_.server->setHttpEngine(std::make_shared<HttpConnectionEngine>(dependencies, settings));

        // One block of random bytes, sent over and over; its hash over the whole body is worked out
        // beforehand, as a phone does.
        std::mt19937_64 random(11);
        block_.resize(kBlockBytes);
        for (size_t i = 0; i < kBlockBytes; i += sizeof(uint64_t)) {
            const uint64_t word = random();
            std::memcpy(block_.data() + i, &word, sizeof word);
        }
        CVCrypto::SHA256Stream hash;
        for (int64_t left = size_; left > 0; left -= static_cast<int64_t>(kBlockBytes)) {
            hash.update({reinterpret_cast<const uint8_t*>(block_.data()),
                         static_cast<size_t>(std::min<int64_t>(left, kBlockBytes))});
        }
        bodyHash_ = hash.finishHex();
        pingFd_ = connectLoopback(b_.server->tcpPort());
        sender_ = std::make_unique<Sender>(b_.deviceID, b_.secret, b_.server->udpPort());
    }
    ~LatencyRig() { ::close(pingFd_); }

    int64_t size() const { return size_; }

    // Pings and datagrams in turn, adding to `into` until it holds `count` of each or `until` says stop.
    template <class Until>
    void measure(Samples& into, size_t count, const Until& until) {
        while (into.pings.size() < count && !until()) {
            into.pings.push_back(ping());
            into.arrivals.push_back(arrival());
        }
    }

    // The whole upload on a connection of its own; true when the server stored it.
    bool upload() {
        const int fd = connectLoopback(b_.server->tcpPort());
        const std::string head =
            signedRequestHead(b_.deviceID, b_.secret, "POST", "/api/v2/upload?name=latency.bin&clip=0",
                              bodyHash_, "Content-Length: " + std::to_string(size_) + "\r\n");
        sendAll(fd, head.data(), head.size());
        for (int64_t left = size_; left > 0; left -= static_cast<int64_t>(kBlockBytes)) {
            sendAll(fd, block_.data(), static_cast<size_t>(std::min<int64_t>(left, kBlockBytes)));
        }
        std::string rest;
        int64_t length = 0;
        const int status = readResponseHead(fd, rest, length);
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(b_.server->uploadDirectory() / "latency.bin", ignored);
        return status == 200;
    }

  private:
    // One signed ping on its own keep-alive connection: send to the last byte of the answer.
    int64_t ping() { return timedSignedGet(pingFd_, b_.deviceID, b_.secret, "/api/v2/ping", pingDates_); }

    // One move datagram: send to the input engine's call.
    int64_t arrival() {
        const uint64_t before = b_.engine->packets.load(std::memory_order_acquire);
        const int64_t start = steadyNanos();
        sender_->sendOne();
        const auto deadline = Steady::now() + std::chrono::seconds(2);
        while (b_.engine->packets.load(std::memory_order_acquire) == before) {
            if (Steady::now() > deadline) throw std::runtime_error("datagram lost");
            std::this_thread::yield();
        }
        return b_.engine->lastCallNs.load(std::memory_order_relaxed) - start;
    }

    Bench b_;
    int64_t size_ = uploadBytes();
    std::vector<char> block_;
    std::string bodyHash_;
    int pingFd_ = -1;
    RequestDates pingDates_;
    std::unique_ptr<Sender> sender_;
};

Phase idleResult;
Phase uploadResult;
double uploadMiBps = 0;

void BM_LatencyBesideUpload(benchmark::State& state) {
    LatencyRig rig;
    constexpr size_t kSamples = 4000;
    for (auto _ : state) {
        // Idle on both sides of the upload, so drift touches the baseline as much as the measurement.
        const auto never = [] { return false; };
        Samples idle;
        rig.measure(idle, kSamples / 2, never);

        std::atomic<bool> done{false};
        bool stored = false;
        const auto start = Steady::now();
        std::thread uploader([&] {
            stored = rig.upload();
            done = true;
        });
        Samples during;
        rig.measure(during, SIZE_MAX, [&] { return done.load(); });
        uploader.join();
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        uploadMiBps = static_cast<double>(rig.size() >> 20) / seconds;
        if (!stored) state.SkipWithError("the upload was refused");

        rig.measure(idle, kSamples, never);
        idleResult = Phase(std::move(idle));
        uploadResult = Phase(std::move(during));
    }
    state.counters["upload_MiBps"] = uploadMiBps;
    state.counters["ping_p99_us"] = uploadResult.ping.p99Us;
    state.counters["ping_idle_p99_us"] = idleResult.ping.p99Us;
    state.counters["udp_p99_us"] = uploadResult.arrival.p99Us;
    state.counters["udp_idle_p99_us"] = idleResult.arrival.p99Us;
}
BENCHMARK(BM_LatencyBesideUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("upload %.0f MiB/s\n", uploadMiBps);
    reportBesideUpload("signed ping", uploadResult.ping, idleResult.ping, 2.0);
    reportBesideUpload("datagram arrival to engine", uploadResult.arrival, idleResult.arrival, 1.5);
    return 0;
}
