// One phone's signed screenshot requests while another phone's 64 MiB multipart uploads run, through
// the running server, its HTTP engine and the program's sharing routes on the router's own executors.
// The same requests are timed with the server idle in the same run, before and after the uploads, so
// the ratio compares like with like on a shared machine.
//
//   shot p99 during the uploads / idle        target at most 2
//
// The capture answers at once with a stored shot: what is measured is what routing the request and
// the other phone's upload add to it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/app/route_groups.h"
#include "bench/loopback_bench.h"
#include "bench/percentiles.h"
#include "bench/server_bench.h"

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr int64_t kUploadBytes = 64 << 20;
constexpr int kUploads = 4;
constexpr size_t kIdleSamples = 4000;
const std::string kUploader = "bench-uploader";
const std::string kBoundary = "----TavlinBenchBoundary0TavlinBench";

// A capture that is done at once: the shot is always the same stored one.
class InstantCapture final : public ScreenCaptureService {
  public:
    InstantCapture() {
        shot_.id = "s0000bead";
        shot_.width = 2560;
        shot_.height = 1600;
        shot_.byteCount = 4 << 20;
    }
    void capture(CaptureRequest, std::function<void(CaptureResult)> completion) override {
        completion({shot_, "sck", std::nullopt, {}});
    }
    std::optional<StoredShot> storedShot(const std::string& id) override {
        if (id == shot_.id) return shot_;
        return std::nullopt;
    }

  private:
    StoredShot shot_;
};

class ShotRig {
  public:
    ShotRig() {
        const double now = Clock::system()->now();
        const auto code = b_.store->issuePairingToken(300, now);
        auto paired =
            b_.store->consumePairingToken(code.value().token, kUploader, std::string("Uploader"), now);
        uploaderSecret_ = std::get<StoredDeviceRecord>(paired).secret;

        ApiRouter::Services services;
        services.server = b_.server;
        services.endpointCandidates = [] { return std::vector<EndpointCandidate>{}; };
        auto sharing = std::make_shared<SharingContext>(*makeSharingContext(b_.server));
        sharing->capture = std::make_shared<InstantCapture>();
        addSharingRoutes(services, sharing);
        installApiRouter(*b_.server, std::make_shared<ApiRouter>(std::move(services)));

        // One part of random bytes filling the upload; its hash is worked out beforehand, as a phone does.
        std::string head = "--" + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";
        const std::string tail = "\r\n--" + kBoundary + "--\r\n";
        body_.resize(kUploadBytes);
        std::memcpy(body_.data(), head.data(), head.size());
        std::mt19937_64 random(13);
        const size_t dataEnd = body_.size() - tail.size();
        for (size_t i = head.size(); i + sizeof(uint64_t) <= dataEnd; i += sizeof(uint64_t)) {
            const uint64_t word = random();
            std::memcpy(body_.data() + i, &word, sizeof word);
        }
        std::memcpy(body_.data() + dataEnd, tail.data(), tail.size());
        bodyHash_ = CVCrypto::sha256Hex(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body_.data()), body_.size()));
        shotFd_ = connectLoopback(b_.server->tcpPort());
    }
    ~ShotRig() { ::close(shotFd_); }

    // Shots, adding to `into` until it holds `count` or `until` says stop.
    template <class Until>
    void measure(std::vector<int64_t>& into, size_t count, const Until& until) {
        while (into.size() < count && !until()) into.push_back(shot());
    }

    // One whole upload on a connection of its own; true when the route stored it.
    bool upload() {
        const int fd = connectLoopback(b_.server->tcpPort());
        const std::string head =
            signedRequestHead(kUploader, uploaderSecret_, "POST", "/api/v2/upload", bodyHash_,
                              "Content-Type: multipart/form-data; boundary=" + kBoundary +
                                  "\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n");
        sendAll(fd, head.data(), head.size());
        sendAll(fd, body_.data(), body_.size());
        std::string rest;
        int64_t length = 0;
        const int status = readResponseHead(fd, rest, length);
        ::close(fd);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(b_.server->uploadDirectory(), ignored))
            std::filesystem::remove(entry.path(), ignored);
        return status == 200;
    }

  private:
    // One signed shot on its own keep-alive connection: send to the last byte of the answer.
    int64_t shot() {
        std::string answer;
        const int64_t elapsed =
            timedSignedGet(shotFd_, b_.deviceID, b_.secret, "/api/v2/shot", shotDates_, &answer);
        if (answer.find("\"ok\":true") == std::string::npos) throw std::runtime_error("no shot: " + answer);
        return elapsed;
    }

    Bench b_;
    std::string uploaderSecret_;
    std::vector<char> body_;
    std::string bodyHash_;
    int shotFd_ = -1;
    RequestDates shotDates_;
};

Percentiles idleResult;
Percentiles uploadResult;
double uploadMiBps = 0;

void BM_ShotBesideUpload(benchmark::State& state) {
    ShotRig rig;
    for (auto _ : state) {
        // Idle on both sides of the uploads, so drift touches the baseline as much as the measurement.
        const auto never = [] { return false; };
        std::vector<int64_t> idle;
        try {
            rig.measure(idle, kIdleSamples / 2, never);

            std::atomic<bool> done{false};
            int stored = 0;
            const auto start = Steady::now();
            std::thread uploader([&] {
                for (int i = 0; i < kUploads; ++i) stored += rig.upload() ? 1 : 0;
                done = true;
            });
            std::vector<int64_t> during;
            rig.measure(during, SIZE_MAX, [&] { return done.load(); });
            uploader.join();
            const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
            uploadMiBps = static_cast<double>(kUploads * (kUploadBytes >> 20)) / seconds;
            if (stored != kUploads) state.SkipWithError("an upload was refused");

            rig.measure(idle, kIdleSamples, never);
            idleResult = percentiles(std::move(idle));
            uploadResult = percentiles(std::move(during));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["upload_MiBps"] = uploadMiBps;
    state.counters["shot_p99_us"] = uploadResult.p99Us;
    state.counters["shot_idle_p99_us"] = idleResult.p99Us;
}
BENCHMARK(BM_ShotBesideUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("upload %.0f MiB/s\n", uploadMiBps);
    reportBesideUpload("signed shot", uploadResult, idleResult, 2.0);
    return 0;
}
