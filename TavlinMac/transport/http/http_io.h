#pragma once

// Timed TCP I/O of one HTTP connection. This header brings in Asio: include it only where a
// connection is driven (the engine, the body readers, the server core, tests).

#include <chrono>
#include <cstdint>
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

// Time-outs of the engine's I/O in seconds; settings so tests can make them short.
struct HttpTimeouts {
    double headReceive =
        25.0;  // each receive while waiting for a request head (also the idle keep-alive time)
    double bodyReceive = 30.0;  // each receive of the body readers
    double send = 30.0;         // each send
};

enum class ReceiveStatus { received, endOfStream, failed };

// One accepted TCP connection with its buffer. Every receive and send runs under a deadline kept by
// one watchdog timer per connection; a missed deadline closes the socket, so the pending operation
// and every later one fail. All operations run on the socket's executor (a strand or a one-thread
// io_context); only cancel() may be called from elsewhere.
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

    // Closes the socket; safe from any thread.
    void cancel();
    bool isOpen() const { return socket_.is_open(); }
    bool timedOut() const { return timedOut_; }

    std::string remoteAddress() const { return remoteAddress_; }
    uint16_t remotePort() const { return remotePort_; }
    std::string localAddress() const { return localAddress_; }
    uint16_t localPort() const { return localPort_; }

    // Stops the watchdog and closes the socket; on the connection's executor.
    void close();
    // Stops the watchdog and hands the socket to a new owner; the connection is done afterwards.
    asio::ip::tcp::socket release();

  private:
    HttpConnection(asio::ip::tcp::socket socket, HttpTimeouts timeouts);
    asio::awaitable<ReceiveStatus> receiveSome(std::span<uint8_t> room, double timeoutSeconds,
                                               size_t& received);
    asio::awaitable<bool> writeAll(std::span<const asio::const_buffer> buffers);
    void arm(double seconds);
    void disarm() { armed_ = false; }
    void closeNow();
    void finish();
    static asio::awaitable<void> watch(std::shared_ptr<HttpConnection> self);

    asio::ip::tcp::socket socket_;
    asio::steady_timer watchdog_;
    HttpTimeouts timeouts_;
    HttpByteBuffer buffer_;
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point timerExpiry_ = std::chrono::steady_clock::time_point::max();
    bool armed_ = false;
    bool timedOut_ = false;
    bool finished_ = false;
    std::string remoteAddress_;
    uint16_t remotePort_ = 0;
    std::string localAddress_;
    uint16_t localPort_ = 0;
};

}  // namespace tavlin
