// Streamed upload and raw download of one file over loopback through the HTTP engine, beside `cp`
// of the same file on the same disk in the same run. The phone side reads the file and sends it as
// a signed Content-Length upload (its SHA-256 worked out beforehand, as a phone does), then fetches
// it back by catalogue id and drops the bytes. The upload includes the host's hash check and the
// sync to disk before the file gets its name, so cp is also measured followed by a sync.
//
// Size: TAVLIN_TRANSFER_BENCH_MIB (default 256) for a quick run, e.g. TAVLIN_TRANSFER_BENCH_MIB=16.
// Counters (MiB/s): upload, download, cp, cp_sync; ratios upload/cp, upload/cp_sync, download/cp.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "TavlinMac/services/mac_file_service.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "bench/loopback_bench.h"
#include "kit/sha256_stream.h"

extern char** environ;

namespace {

using namespace tavlin;
using namespace tavlin::bench;

constexpr size_t kIOBytes = 1 << 20;

int64_t benchBytes() {
    return mebibytesFromEnvironment("TAVLIN_TRANSFER_BENCH_MIB", 256);
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class NotFoundRouter final : public SyncHttpRouter {
  protected:
    HTTPResponse handle(const HttpRouteRequest&) override { return refusalResponse(404, "not found"); }
};

// The catalogue holds the one source file under the id "bench".
class OneFileCatalogue final : public MacFileService {
  public:
    OneFileCatalogue(std::filesystem::path path, int64_t size) : path_(std::move(path)), size_(size) {}
    StreamRawFileResult openRawStream(const std::string& id, int64_t maxBytes) override {
        if (id != "bench") return {StreamRawFileResult::notFound{}};
        if (size_ > maxBytes) return {StreamRawFileResult::tooLarge{maxBytes}};
        return {
            StreamRawFileResult::file{path_, size_, "application/octet-stream", "bench.bin", std::nullopt}};
    }

  private:
    std::filesystem::path path_;
    int64_t size_;
};

struct Rig {
    int64_t size = benchBytes();
    BenchDirectory disk{"tavlin-transfer-bench"};
    std::filesystem::path source = disk.path / "source.bin";
    std::filesystem::path uploads = disk.path / "uploads";
    std::string sourceHash;
    PairedStore paired;
    std::shared_ptr<StreamTransferHandlers> handlers;
    std::unique_ptr<HttpConnectionEngine> engine;
    std::unique_ptr<BenchServer> server;

    Rig() {
        // Random content, so nothing on the way can compress it.
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::mt19937_64 random(7);
        std::vector<uint64_t> block(kIOBytes / sizeof(uint64_t));
        CVCrypto::SHA256Stream hash;
        for (int64_t left = size; left > 0; left -= static_cast<int64_t>(kIOBytes)) {
            for (auto& word : block) word = random();
            const size_t count = static_cast<size_t>(std::min<int64_t>(left, kIOBytes));
            const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
            hash.update({bytes, count});
            if (::write(fd, bytes, count) != static_cast<ssize_t>(count))
                throw std::runtime_error("write failed");
        }
        ::fsync(fd);
        ::close(fd);
        sourceHash = hash.finishHex();

        StreamTransferDependencies deps;
        deps.uploadDirectory = uploads;
        deps.macFileService = std::make_shared<OneFileCatalogue>(source, size);
        handlers = std::make_shared<StreamTransferHandlers>(std::move(deps));
        engine = std::make_unique<HttpConnectionEngine>(
            HttpEngineDependencies{std::make_shared<DeviceStoreAuthenticator>(paired.store),
                                   std::make_shared<NotFoundRouter>(), nullptr, nullptr, nullptr, handlers});
        server = std::make_unique<BenchServer>(
            "transfer-server", [this](asio::ip::tcp::socket socket) { return serve(std::move(socket)); });
    }

    asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
        co_await engine->handleConnection(std::move(socket));
    }

    std::string signedHead(const std::string& method, const std::string& target,
                           const std::optional<std::string>& bodyHash, const std::string& extra) const {
        return signedRequestHead(kDeviceID, paired.secret, method, target, bodyHash, extra);
    }

    double upload() {
        const int fd = connectLoopback(server->port());
        const int file = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const auto buffer = std::make_unique<char[]>(kIOBytes);
        const auto start = std::chrono::steady_clock::now();
        const std::string head = signedHead("POST", "/api/v2/upload?name=bench.bin&clip=0", sourceHash,
                                            "Content-Length: " + std::to_string(size) + "\r\n");
        sendAll(fd, head.data(), head.size());
        ssize_t got;
        while ((got = ::read(file, buffer.get(), kIOBytes)) > 0)
            sendAll(fd, buffer.get(), static_cast<size_t>(got));
        std::string rest;
        int64_t length = 0;
        const int status = readResponseHead(fd, rest, length);
        const double elapsed = seconds(start);
        ::close(file);
        ::close(fd);
        if (status != 200) throw std::runtime_error("upload refused: " + std::to_string(status) + " " + rest);
        std::filesystem::remove_all(uploads);
        return elapsed;
    }

    double download() {
        const int fd = connectLoopback(server->port());
        const auto buffer = std::make_unique<char[]>(kIOBytes);
        const auto start = std::chrono::steady_clock::now();
        const std::string head = signedHead("GET", "/api/v2/macfiles/raw?id=bench", std::nullopt, "");
        sendAll(fd, head.data(), head.size());
        std::string rest;
        int64_t length = 0;
        if (readResponseHead(fd, rest, length) != 200 || length != size)
            throw std::runtime_error("download refused");
        int64_t left = length - static_cast<int64_t>(rest.size());
        while (left > 0) {
            const ssize_t got = ::recv(fd, buffer.get(), kIOBytes, 0);
            if (got <= 0) throw std::runtime_error("download cut short");
            left -= got;
        }
        const double elapsed = seconds(start);
        ::close(fd);
        return elapsed;
    }

    double copy(bool sync) {
        const std::filesystem::path target = disk.path / "copy.bin";
        const auto start = std::chrono::steady_clock::now();
        std::string src = source.string();
        std::string dst = target.string();
        char cp[] = "cp";
        char* argv[] = {cp, src.data(), dst.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || status != 0) {
            throw std::runtime_error("cp failed");
        }
        if (sync) {
            const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ::fdatasync(fd);
            ::close(fd);
        }
        const double elapsed = seconds(start);
        std::filesystem::remove(target);
        return elapsed;
    }
};

void BM_Transfer(benchmark::State& state) {
    Rig rig;
    double up = 0, down = 0, cp = 0, cpSync = 0;
    for (auto _ : state) {
        // Interleaved, so drift on a shared machine touches every side alike.
        cp += rig.copy(false);
        up += rig.upload();
        cpSync += rig.copy(true);
        down += rig.download();
    }
    const double mib = static_cast<double>(rig.size) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["MiB"] = static_cast<double>(rig.size >> 20);
    state.counters["upload_MiBps"] = mib / up;
    state.counters["download_MiBps"] = mib / down;
    state.counters["cp_MiBps"] = mib / cp;
    state.counters["cp_sync_MiBps"] = mib / cpSync;
    state.counters["upload_vs_cp"] = cp / up;
    state.counters["upload_vs_cp_sync"] = cpSync / up;
    state.counters["download_vs_cp"] = cp / down;
}
BENCHMARK(BM_Transfer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
