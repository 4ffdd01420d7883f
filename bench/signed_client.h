#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/clock.h"
#include "bench/loopback_bench.h"
#include "kit/crypto.h"

namespace tavlin::bench {

// The device store's nonce register refuses a phone's signed requests once more than 3,840 requests
// of all phones carry the same second (README, "Signed requests"). Benchmarks send signed requests in
// rounds of at most this many, each starting in a fresh second, and time only the rounds.
inline constexpr int kSignedPerRound = 2000;

// Sleeps until the wall clock, which stamps the requests, starts its next second.
inline void waitForNextSecond() {
    const double now = Clock::system()->now();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::floor(now) + 1.0 - now));
}

// The phone side: signs a GET with a fresh nonce and reads the answer by its Content-Length.
class BenchClient {
  public:
    BenchClient(uint16_t port, std::string secret) : secret_(std::move(secret)), fd_(connectLoopback(port)) {}
    ~BenchClient() { ::close(fd_); }

    // One GET of `target` (path and query) and its answer, which must be 200.
    void roundTrip(const std::string& target = "/api/v2/status") {
        const int64_t timestamp = static_cast<int64_t>(std::trunc(Clock::system()->now()));
        const std::string nonce = CVCrypto::generateRequestNonce();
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

}  // namespace tavlin::bench
