// Signed GET round trips per second through the HTTP engine over loopback, on one keep-alive
// connection and on 16 concurrent ones, beside the same client against a minimal Asio server that
// answers every head with one fixed response. Both servers run on one io_context thread, as the
// control queue does. Counters: engine_rps, echo_rps and ratio = engine_rps / echo_rps.

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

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

#include "TavlinMac/transport/device_store.h"
#include "TavlinMac/transport/http_engine.h"
#include "TavlinMac/transport/http_router.h"
#include "TavlinMac/transport/http_store_authenticator.h"
#include "base/clock.h"
#include "kit/request_signature.h"

namespace {

using namespace tavlin;

const std::string kDeviceID = "bench-phone";
constexpr std::string_view kPingBody = R"({"ok":true,"host":"bench","protocol_version":"2.1"})";

// A device store in a state directory of its own, with the bench phone paired.
struct PairedStore {
    std::filesystem::path directory;
    std::shared_ptr<DeviceStore> store;
    std::string secret;

    PairedStore() {
        char pattern[] = "/tmp/tavlin-http-bench-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
        directory = pattern;
        store = std::make_shared<DeviceStore>(
            DeviceStore::Options{directory / "state", std::nullopt, std::nullopt, nullptr});
        const double now = Clock::system()->now();
        const auto code = store->issuePairingToken(300, now);
        auto paired = store->consumePairingToken(code.value().token, kDeviceID, std::string("Bench"), now);
        secret = std::get<StoredDeviceRecord>(paired).secret;
    }
    ~PairedStore() {
        store->flush();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }
};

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

// A loopback listener on one io_context thread handing each connection to a coroutine.
class BenchServer {
  public:
    using Serve = std::function<asio::awaitable<void>(asio::ip::tcp::socket)>;

    BenchServer(const char* name, Serve serve)
        : serve_(std::move(serve)),
          acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, acceptLoop(), asio::detached);
        thread_ = std::thread([this, name] {
            pthread_setname_np(pthread_self(), name);
            io_.run();
        });
    }
    ~BenchServer() {
        io_.stop();
        thread_.join();
    }
    uint16_t port() const { return port_; }

  private:
    asio::awaitable<void> acceptLoop() {
        while (true) {
            std::error_code ec;
            auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            socket.set_option(asio::ip::tcp::no_delay(true), ec);
            asio::co_spawn(io_, serve_(std::move(socket)), asio::detached);
        }
    }

    Serve serve_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// The phone side: signs a GET with a fresh nonce and reads the answer by its Content-Length.
class BenchClient {
  public:
    BenchClient(uint16_t port, std::string secret) : secret_(std::move(secret)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~BenchClient() { ::close(fd_); }

    void roundTrip() {
        const int64_t timestamp = static_cast<int64_t>(std::trunc(Clock::system()->now()));
        const std::string nonce = CVCrypto::generateRequestNonce();
        const std::string target = "/api/v2/status";
        const std::string signature =
            CVCrypto::signature(kDeviceID, timestamp, "GET", target, secret_, nonce);
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-CV-Device: " + kDeviceID +
                              "\r\nX-CV-TS: " + std::to_string(timestamp) + "\r\nX-CV-Sig: " + signature +
                              "\r\nX-CV-Nonce: " + nonce + "\r\nX-CV-RTT: 3\r\n\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            throw std::runtime_error("send failed");
        }
        readAnswer();
    }

  private:
    void readAnswer() {
        while (true) {
            const size_t end = inbox_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t lengthAt = inbox_.find("Content-Length: ");
                const size_t length = std::stoul(inbox_.substr(lengthAt + 16));
                if (inbox_.compare(0, 12, "HTTP/1.1 200") != 0) {
                    throw std::runtime_error("request refused: " + inbox_);
                }
                if (inbox_.size() >= end + 4 + length) {
                    inbox_.erase(0, end + 4 + length);
                    return;
                }
            }
            char chunk[16384];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) throw std::runtime_error("connection closed");
            inbox_.append(chunk, static_cast<size_t>(got));
        }
    }

    std::string secret_;
    int fd_ = -1;
    std::string inbox_;
};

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

// Round trips per second of `connections` clients doing `perClient` round trips each, in parallel.
double measure(uint16_t port, const std::string& secret, int connections, int perClient) {
    std::vector<std::unique_ptr<BenchClient>> clients;
    for (int i = 0; i < connections; ++i) clients.push_back(std::make_unique<BenchClient>(port, secret));
    for (auto& client : clients) client->roundTrip();  // warm the connection
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        threads.emplace_back([&client, perClient] {
            for (int i = 0; i < perClient; ++i) client->roundTrip();
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return connections * perClient / seconds;
}

void runComparison(benchmark::State& state, int connections, int perClient) {
    Servers servers;
    double engineTotal = 0;
    double echoTotal = 0;
    for (auto _ : state) {
        // Alternate so drift on a shared machine hits both sides alike.
        echoTotal += measure(servers.echoServer.port(), servers.paired.secret, connections, perClient);
        engineTotal += measure(servers.engineServer.port(), servers.paired.secret, connections, perClient);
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
    runComparison(state, 16, 1000);
}
BENCHMARK(BM_SignedGet_16Connections)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
