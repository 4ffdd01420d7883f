#include "TavlinMac/transport/http/http_io.h"

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace tavlin {

namespace {

// A buffer that held a large body gives its memory back once it is empty again.
constexpr size_t kKeptCapacity = 1 << 20;

std::chrono::steady_clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace

// MARK: HttpByteBuffer

void HttpByteBuffer::consume(size_t count) {
    start_ += std::min(count, size());
    resetIfEmpty();
}

std::vector<uint8_t> HttpByteBuffer::take(size_t count) {
    count = std::min(count, size());
    std::vector<uint8_t> out(data(), data() + count);
    start_ += count;
    resetIfEmpty();
    return out;
}

void HttpByteBuffer::append(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    auto room = prepare(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    commit(bytes.size());
}

void HttpByteBuffer::append(std::string_view bytes) {
    append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::span<uint8_t> HttpByteBuffer::prepare(size_t count) {
    if (capacity_ - end_ < count) {
        if (start_ > 0) {
            std::memmove(storage_.get(), storage_.get() + start_, size());
            end_ -= start_;
            start_ = 0;
        }
        if (capacity_ - end_ < count) {
            const size_t wanted = std::max(capacity_ * 2, end_ + count);
            auto grown = std::make_unique_for_overwrite<uint8_t[]>(wanted);
            if (end_ > 0) std::memcpy(grown.get(), storage_.get(), end_);
            storage_ = std::move(grown);
            capacity_ = wanted;
        }
    }
    return {storage_.get() + end_, count};
}

void HttpByteBuffer::resetIfEmpty() {
    if (start_ != end_) return;
    start_ = end_ = 0;
    if (capacity_ > kKeptCapacity) {
        storage_.reset();
        capacity_ = 0;
    }
}

// MARK: HttpConnection

namespace {

std::atomic<size_t> liveConnections{0};

}  // namespace

std::shared_ptr<HttpConnection> HttpConnection::create(asio::ip::tcp::socket socket, HttpTimeouts timeouts) {
    return std::shared_ptr<HttpConnection>(new HttpConnection(std::move(socket), timeouts));
}

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, HttpTimeouts timeouts)
    : socket_(std::move(socket)), watchdog_(socket_.get_executor()), timeouts_(timeouts) {
    liveConnections.fetch_add(1, std::memory_order_relaxed);
    std::error_code ec;
    if (auto remote = socket_.remote_endpoint(ec); !ec) {
        remoteAddress_ = remote.address().to_string();
        remotePort_ = remote.port();
    }
    if (auto local = socket_.local_endpoint(ec); !ec) {
        localAddress_ = local.address().to_string();
        localPort_ = local.port();
    }
}

HttpConnection::~HttpConnection() {
    liveConnections.fetch_sub(1, std::memory_order_relaxed);
}

size_t HttpConnection::liveCount() {
    return liveConnections.load(std::memory_order_relaxed);
}

void HttpConnection::startHead() {
    phase_ = Phase::head;
    headDeadline_ = std::chrono::steady_clock::now() + toDuration(timeouts_.headReceive);
}

void HttpConnection::startBody() {
    phase_ = Phase::body;
    bodyBytes_ = 0;
    bodyWaited_ = {};
    completedHead_.store(true, std::memory_order_release);
}

std::chrono::steady_clock::time_point HttpConnection::receiveDeadline(double timeoutSeconds) const {
    const auto now = std::chrono::steady_clock::now();
    auto deadline = now + toDuration(timeoutSeconds);
    if (phase_ == Phase::head) return std::min(deadline, headDeadline_);
    if (phase_ == Phase::body && timeouts_.bodyMinBytesPerSecond > 0) {
        // The waiting the bytes so far have paid for, beyond the grace; time the server itself spends
        // between receives is not counted against the peer.
        const double allowance = timeouts_.bodyGrace +
                                 static_cast<double>(bodyBytes_) / timeouts_.bodyMinBytesPerSecond -
                                 std::chrono::duration<double>(bodyWaited_).count();
        deadline = std::min(deadline, now + toDuration(allowance));
    }
    return deadline;
}

void HttpConnection::arm(std::chrono::steady_clock::time_point deadline) {
    deadline_ = deadline;
    armed_ = true;
    if (finished_) return;
    // Only an earlier deadline re-arms the timer; a later one is picked up when the timer fires.
    if (deadline_ < timerExpiry_) {
        timerExpiry_ = deadline_;
        watchdog_.expires_at(deadline_);
        waitForWatchdog();
    }
}

void HttpConnection::waitForWatchdog() {
    // Held weakly, so a pending wait never keeps the connection alive; a wait replaced by a newer
    // expiry finds a newer number and does nothing.
    const uint64_t wait = ++watchdogWait_;
    watchdog_.async_wait([weak = weak_from_this(), wait](const std::error_code&) {
        auto self = weak.lock();
        if (self && self->watchdogWait_ == wait) self->watchdogFired();
    });
}

void HttpConnection::watchdogFired() {
    timerExpiry_ = std::chrono::steady_clock::time_point::max();
    // Between operations nothing waits on the timer.
    if (finished_ || !armed_) return;
    if (deadline_ <= std::chrono::steady_clock::now()) {
        timedOut_ = true;
        closeNow();
        return;
    }
    timerExpiry_ = deadline_;
    watchdog_.expires_at(deadline_);
    waitForWatchdog();
}

void HttpConnection::closeNow() {
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    if (auto handler = std::exchange(onClose_, nullptr)) handler();
}

void HttpConnection::cancel() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void HttpConnection::finish() {
    finished_ = true;
    armed_ = false;
    watchdog_.cancel();
}

void HttpConnection::close() {
    finish();
    closeNow();
}

asio::ip::tcp::socket HttpConnection::release() {
    finish();
    return std::move(socket_);
}

asio::awaitable<ReceiveStatus> HttpConnection::receiveTCPChunk(double timeoutSeconds) {
    const auto room = buffer_.prepare(kMaxReceive);
    size_t count = 0;
    const ReceiveStatus status = co_await receiveSome(room, timeoutSeconds, count);
    buffer_.commit(count);
    co_return status;
}

asio::awaitable<ReceiveStatus> HttpConnection::receiveTCPChunk(std::span<uint8_t> destination,
                                                               double timeoutSeconds, size_t& received) {
    co_return co_await receiveSome(destination.first(std::min(destination.size(), kMaxReceive)),
                                   timeoutSeconds, received);
}

asio::awaitable<ReceiveStatus> HttpConnection::receiveSome(std::span<uint8_t> room, double timeoutSeconds,
                                                           size_t& received) {
    received = 0;
    if (!socket_.is_open()) co_return ReceiveStatus::failed;
    const auto started = std::chrono::steady_clock::now();
    arm(receiveDeadline(timeoutSeconds));
    std::error_code ec;
    received = co_await socket_.async_read_some(asio::buffer(room.data(), room.size()),
                                                asio::redirect_error(asio::use_awaitable, ec));
    disarm();
    if (phase_ == Phase::body) {
        bodyWaited_ += std::chrono::steady_clock::now() - started;
        bodyBytes_ += received;
    }
    if (received > 0) co_return ReceiveStatus::received;
    if (ec == asio::error::eof && !timedOut_) co_return ReceiveStatus::endOfStream;
    closeNow();
    co_return ReceiveStatus::failed;
}

asio::awaitable<bool> HttpConnection::writeAll(std::span<const asio::const_buffer> buffers) {
    if (!socket_.is_open()) co_return false;
    arm(std::chrono::steady_clock::now() + toDuration(timeouts_.send));
    std::error_code ec;
    co_await asio::async_write(socket_, buffers, asio::redirect_error(asio::use_awaitable, ec));
    disarm();
    if (ec || timedOut_) {
        closeNow();
        co_return false;
    }
    co_return true;
}

asio::awaitable<bool> HttpConnection::sendRawData(std::string_view bytes) {
    const std::array<asio::const_buffer, 1> buffers{asio::buffer(bytes.data(), bytes.size())};
    co_return co_await writeAll(buffers);
}

asio::awaitable<void> HttpConnection::sendResponse(const HTTPResponse& response, bool keepAlive) {
    const std::string head = responseHead(response, keepAlive);
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head.data(), head.size()),
                                                    asio::buffer(response.body.data(), response.body.size())};
    co_await writeAll(buffers);
}

}  // namespace tavlin
