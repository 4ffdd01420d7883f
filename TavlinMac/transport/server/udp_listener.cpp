#include "TavlinMac/transport/server/udp_listener.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <asio/post.hpp>

#include "TavlinMac/transport/server/listener_socket.h"
#include "base/logger.h"

namespace tavlin {

namespace {

class UdpListenerImpl final : public SocketListener<UdpListener, asio::ip::udp, asio::ip::udp::socket>,
                              public std::enable_shared_from_this<UdpListenerImpl> {
  public:
    UdpListenerImpl(asio::io_context& io, std::shared_ptr<Host> host,
                    std::shared_ptr<ServiceAdvertiser> advertiser, std::string name, std::string type)
        : SocketListener(io, std::move(advertiser), std::move(name), std::move(type)),
          host_(std::move(host)) {}

    // Made once the listener is shared: the flows' sends reach the socket through it, weakly.
    void makeDemux(size_t maxFlows) {
        demux_ = UdpFlowDemux::create(
            host_,
            [weak = weak_from_this()](const UdpFlowDemux::Source& to, std::vector<uint8_t> datagram) {
                if (auto self = weak.lock()) self->send(to, std::move(datagram));
            },
            maxFlows);
    }

    // A receive buffer larger than the default lets a burst of datagrams (a storm of forged ones among
    // them) wait out a pause of the queue instead of pushing the phones' heartbeats out; the system
    // caps it at its maximum.
    std::optional<NetworkServerError> open(uint16_t requestedPort) override {
        return openSocket(
            requestedPort,
            [](asio::ip::udp::socket& socket, asio::error_code&) {
                asio::error_code ignored;
                socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes), ignored);
            },
            nullptr);
    }

    void startReceiving() override {
        std::lock_guard lock(mutex_);
        receiveNext();
    }

    void cancel() override {
        SocketListener::cancel();
        demux_->close();
    }

  private:
    static constexpr int kReceiveBufferBytes = 2 << 20;
    // Datagrams taken per system call, and calls made before the queue's other work gets a turn.
    static constexpr std::size_t kBatch = 16;
    static constexpr int kBatchesPerTurn = 8;
    static constexpr std::size_t kMaxDatagram = 65536;

    void send(const asio::ip::udp::endpoint& to, std::vector<uint8_t> datagram) {
        auto buffer = std::make_shared<std::vector<uint8_t>>(std::move(datagram));
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        socket_.async_send_to(asio::buffer(*buffer), to, [buffer](const asio::error_code&, size_t) {});
    }

    // Under mutex_. Waits until the socket holds a datagram.
    void receiveNext() {
        if (cancelled_) return;
        socket_.async_wait(
            asio::socket_base::wait_read,
            [self = shared_from_this()](const asio::error_code& error) { self->readable(error); });
    }

    void failed(const asio::error_code& error) {
        listenerLog().error("UDP listener failed: " + error.message());
        host_->listenerFailed(*this, {network_server_error::listenerFailed{error.message()}});
    }

    // Takes the waiting datagrams a batch at a time and hands each on in arrival order. A socket that
    // still holds more after a turn is read on after the queue's other work, without waiting for
    // readiness, which only a newly arriving datagram would signal.
    void readable(const asio::error_code& waitError) {
        if (isCancelled()) return;
        if (waitError && !isPassingError(waitError)) return failed(waitError);
        bool drained = false;
        for (int turn = 0; turn < kBatchesPerTurn && !drained; ++turn) {
            asio::error_code error;
            const int count = receiveBatch(error);
            if (error == asio::error::would_block || error == asio::error::try_again) {
                drained = true;
            } else if (error && !isPassingError(error)) {
                return failed(error);
            }
            for (int i = 0; i < count && !isCancelled(); ++i) {
                const mmsghdr& message = batch_.headers[i];
                asio::ip::udp::endpoint sender;
                if (message.msg_hdr.msg_namelen > sender.capacity()) continue;
                std::memcpy(sender.data(), &batch_.names[i], message.msg_hdr.msg_namelen);
                sender.resize(message.msg_hdr.msg_namelen);
                demux_->deliver(std::span<const uint8_t>(batch_.slot(i), message.msg_len), sender);
            }
            if (!error && count < static_cast<int>(kBatch)) drained = true;
        }
        if (isCancelled()) return;
        if (!drained) {
            asio::post(io_, [self = shared_from_this()] { self->readable({}); });
            return;
        }
        std::lock_guard lock(mutex_);
        receiveNext();
    }

    // One recvmmsg without waiting, under the mutex like every call on the socket; the count taken.
    int receiveBatch(asio::error_code& error) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            batch_.vectors[i] = {batch_.slot(i), kMaxDatagram};
            batch_.headers[i] = {};
            batch_.headers[i].msg_hdr.msg_name = &batch_.names[i];
            batch_.headers[i].msg_hdr.msg_namelen = sizeof batch_.names[i];
            batch_.headers[i].msg_hdr.msg_iov = &batch_.vectors[i];
            batch_.headers[i].msg_hdr.msg_iovlen = 1;
        }
        std::lock_guard lock(mutex_);
        if (cancelled_) return 0;
        const int count =
            ::recvmmsg(socket_.native_handle(), batch_.headers.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (count >= 0) return count;
        error = asio::error_code(errno, asio::error::get_system_category());
        return 0;
    }

    // The buffers of one recvmmsg. Pages of a slot become resident only once a datagram that long
    // lands in it.
    struct Batch {
        std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(kBatch * kMaxDatagram);
        std::array<mmsghdr, kBatch> headers{};
        std::array<iovec, kBatch> vectors{};
        std::array<sockaddr_storage, kBatch> names{};

        uint8_t* slot(std::size_t i) { return bytes.get() + i * kMaxDatagram; }
    };

    const std::shared_ptr<Host> host_;
    std::shared_ptr<UdpFlowDemux> demux_;
    // Used on the listener's queue only.
    Batch batch_;
};

}  // namespace

std::shared_ptr<UdpListener> UdpListener::create(asio::io_context& io, std::shared_ptr<Host> host,
                                                 std::shared_ptr<ServiceAdvertiser> advertiser,
                                                 std::string serviceName, std::string serviceType,
                                                 size_t maxFlows) {
    auto listener = std::make_shared<UdpListenerImpl>(io, std::move(host), std::move(advertiser),
                                                      std::move(serviceName), std::move(serviceType));
    listener->makeDemux(maxFlows);
    return listener;
}

}  // namespace tavlin
