#pragma once

// Timed TCP I/O of one HTTP connection. This header brings in Asio: include it only where a
// connection is driven (the engine, the body readers, the server core, tests).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "TavlinMac/transport/http/http_response.h"

namespace tavlin {

// Bytes received on a connection and not yet consumed. Readers take from the front; receives
// append at the end, so bytes beyond the current request stay for the next one.
class HttpByteBuffer {
  public:
    size_t size() const { return end_ - start_; }
    bool empty() const { return end_ == start_; }
    const uint8_t* data() const { return storage_.get() + start_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }

    void consume(size_t count);
    std::vector<uint8_t> take(size_t count);
    std::vector<uint8_t> takeAll() { return take(size()); }
    void append(std::span<const uint8_t> bytes);
    void append(std::string_view bytes);

    // Room for count more bytes at the end; commit() then keeps what was written there.
    std::span<uint8_t> prepare(size_t count);
    void commit(size_t count) { end_ += count; }

  private:
    void resetIfEmpty();

    std::unique_ptr<uint8_t[]> storage_;
    size_t capacity_ = 0;
    size_t start_ = 0;
    size_t end_ = 0;
};

// Deadlines of the engine's I/O in seconds; settings so tests can make them short.
struct HttpTimeouts {
    // The whole request head, from the top of the request loop to its blank line: the idle keep-alive
    // wait and every receive of the head share this one deadline, so a peer that trickles bytes gives
    // its slot back in time.
    double headReceive = 25.0;
    double bodyReceive = 30.0;  // each receive of the body readers
    double send = 30.0;         // each send
    // A body must keep a minimum pace: after bodyGrace seconds spent waiting for body bytes, every
    // further second of waiting must be paid for by bodyMinBytesPerSecond received (0: no pace).
    double bodyGrace = 10.0;
    double bodyMinBytesPerSecond = 4096.0;
};

enum class ReceiveStatus { received, endOfStream, failed };

// One accepted TCP connection with its buffer. Every receive and send runs under a deadline kept by
// one watchdog timer per connection; a missed deadline closes the socket, so the pending operation
// and every later one fail. The watchdog holds the connection weakly: the connection is freed as soon
// as its last owner lets go, and closing or cancelling it ends every timer wait at once. All
// operations run on the socket's executor (a strand or a one-thread io_context); only cancel() and
// the read-only accessors may be called from elsewhere.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    static constexpr size_t kMaxReceive = 65'536;

    static std::shared_ptr<HttpConnection> create(asio::ip::tcp::socket socket, HttpTimeouts timeouts = {});
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    HttpByteBuffer& buffer() { return buffer_; }
    const HttpTimeouts& timeouts() const { return timeouts_; }

    // One receive of at most 64 KiB appended to the buffer. A failure or time-out closes the connection.
    asio::awaitable<ReceiveStatus> receiveTCPChunk(double timeoutSeconds);
    // The same, straight into the front of destination (at most 64 KiB of it), for bytes whose count is
    // known, so large bodies are neither copied nor over-read; received tells how many came.
    asio::awaitable<ReceiveStatus> receiveTCPChunk(std::span<uint8_t> destination, double timeoutSeconds,
                                                   size_t& received);
    // Writes all bytes within the send time-out; false (and the connection closed) on failure.
    asio::awaitable<bool> sendRawData(std::string_view bytes);
    // Writes a response: head and body in one gathered write, the body never copied beside the head.
    // A failed write closes the connection; nothing is reported.
    asio::awaitable<void> sendResponse(const HTTPResponse& response, bool keepAlive);

    // The request loop is waiting for a request head: from now on every receive ends by the head
    // deadline at the latest.
    void startHead();
    // A request head has been read: from now on receives keep the body pace. After the first one the
    // connection counts as one with a request in progress or done (see hasCompletedRequestHead()).
    void startBody();
    // Whether a request head was ever read on this connection; any thread.
    bool hasCompletedRequestHead() const { return completedHead_.load(std::memory_order_acquire); }

    // Closes the socket and stops the watchdog; safe from any thread.
    void cancel();
    // Runs once, on the connection's executor, when the socket is closed (by close(), cancel() or a
    // missed deadline), so a wait that is not a socket operation ends with the connection too. Empty
    // clears it.
    void setOnClose(std::function<void()> handler) { onClose_ = std::move(handler); }
    bool isOpen() const { return socket_.is_open(); }
    bool timedOut() const { return timedOut_; }

    std::string remoteAddress() const { return remoteAddress_; }
    uint16_t remotePort() const { return remotePort_; }
    std::string localAddress() const { return localAddress_; }
    uint16_t localPort() const { return localPort_; }

    // Connections alive in this process (tests look for leaks with it).
    static size_t liveCount();

    // Stops the watchdog and closes the socket; on the connection's executor.
    void close();
    // Stops the watchdog and hands the socket to a new owner; the connection is done afterwards.
    asio::ip::tcp::socket release();

  private:
    // What bounds a receive besides its own time-out: nothing (a connection the request loop does not
    // drive), the head deadline, or the body pace.
    enum class Phase { free, head, body };

    HttpConnection(asio::ip::tcp::socket socket, HttpTimeouts timeouts);
    asio::awaitable<ReceiveStatus> receiveSome(std::span<uint8_t> room, double timeoutSeconds,
                                               size_t& received);
    asio::awaitable<bool> writeAll(std::span<const asio::const_buffer> buffers);
    // The deadline of a receive asked to last timeoutSeconds, as the phase bounds it.
    std::chrono::steady_clock::time_point receiveDeadline(double timeoutSeconds) const;
    void arm(std::chrono::steady_clock::time_point deadline);
    void disarm() { armed_ = false; }
    void waitForWatchdog();
    void watchdogFired();
    void closeNow();
    void finish();

    asio::ip::tcp::socket socket_;
    asio::steady_timer watchdog_;
    HttpTimeouts timeouts_;
    HttpByteBuffer buffer_;
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point timerExpiry_ = std::chrono::steady_clock::time_point::max();
    // Tells the wait of the current timer expiry from those it replaced.
    uint64_t watchdogWait_ = 0;
    bool armed_ = false;
    bool timedOut_ = false;
    bool finished_ = false;
    Phase phase_ = Phase::free;
    std::chrono::steady_clock::time_point headDeadline_{};
    // Body pace: bytes received and time spent waiting in receives since the head.
    uint64_t bodyBytes_ = 0;
    std::chrono::steady_clock::duration bodyWaited_{};
    std::atomic<bool> completedHead_{false};
    std::function<void()> onClose_;
    std::string remoteAddress_;
    uint16_t remotePort_ = 0;
    std::string localAddress_;
    uint16_t localPort_ = 0;
};

}  // namespace tavlin
