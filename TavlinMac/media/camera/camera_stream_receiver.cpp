#include "TavlinMac/media/camera/camera_stream_receiver.h"

#include <unistd.h>

#include <asio/post.hpp>

namespace tavlin {

namespace {
constexpr uint64_t streamingWindowNs = 1'500'000'000;
}

// The re-homed socket. Reads and the close run on the receiver's io thread.
class CameraStreamReceiver::Connection final : public CameraStreamConnection,
                                               public std::enable_shared_from_this<Connection> {
  public:
    explicit Connection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    void cancel() override {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            asio::error_code ignored;
            self->socket_.shutdown(asio::socket_base::shutdown_both, ignored);
            self->socket_.close(ignored);
        });
    }

    // One read at a time: the buffer is the connection's own.
    template <class Done>
    void readSome(Done done) {
        asio::post(socket_.get_executor(), [self = shared_from_this(), done = std::move(done)]() mutable {
            self->buffer_.resize(CameraStreamRecords::maximumReadLength);
            self->socket_.async_read_some(
                asio::buffer(self->buffer_),
                [self, done = std::move(done)](asio::error_code error, size_t count) mutable {
                    done(error, std::vector<uint8_t>(self->buffer_.begin(),
                                                     self->buffer_.begin() + std::ptrdiff_t(count)));
                });
        });
    }

  private:
    asio::ip::tcp::socket socket_;
    std::vector<uint8_t> buffer_;
};

CameraStreamReceiver::CameraStreamReceiver(Guarded<CameraStreamState>& state, CameraFrameFeed& feed,
                                           std::shared_ptr<platform::CameraDevices> devices,
                                           std::shared_ptr<CameraDiagnostics> diagnostics,
                                           std::function<void()> publishState)
    : state_(state),
      feed_(feed),
      devices_(std::move(devices)),
      diagnostics_(std::move(diagnostics)),
      publishState_(std::move(publishState)) {
    work_.emplace(io_.get_executor());
    ioThread_ = std::thread([this] { io_.run(); });
}

CameraStreamReceiver::~CameraStreamReceiver() {
    // Reads still outstanding are dropped with the io_context; work already on the stream queue
    // finishes before the members go.
    work_.reset();
    io_.stop();
    ioThread_.join();
    streamQueue_.drain();
    // A socket must go before its io_context.
    auto connection =
        state_.withLock([](CameraStreamState& state) { return std::move(state.activeConnection); });
    connection.reset();
}

bool CameraStreamReceiver::isStreamingVideo() const {
    const uint64_t now = diagnostics_->uptimeNs();
    const uint64_t last =
        state_.withLock([](const CameraStreamState& state) { return state.lastFrameUptimeNs; });
    return last != 0 && last <= now && now - last < streamingWindowNs;
}

void CameraStreamReceiver::acceptStream(asio::ip::tcp::socket socket, std::string deviceID, CVSessionKey key,
                                        std::vector<uint8_t> initialBytes) {
    // The socket moves onto our own io_context: the server's stops with the server.
    asio::error_code error;
    const auto endpoint = socket.local_endpoint(error);
    const auto protocol = error ? asio::ip::tcp::v4() : endpoint.protocol();
    const auto descriptor = socket.release(error);
    if (error) {
        diagnostics_->log(Logger::Level::error,
                          "Could not take over the camera stream's socket: " + error.message());
        return;
    }
    asio::ip::tcp::socket rehomed(io_);
    rehomed.assign(protocol, descriptor, error);
    if (error) {
        ::close(descriptor);
        diagnostics_->log(Logger::Level::error,
                          "Could not take over the camera stream's socket: " + error.message());
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(rehomed));

    const uint64_t now = diagnostics_->uptimeNs();
    auto [old, generation] = state_.withLock([&](CameraStreamState& state) {
        auto previous = std::move(state.activeConnection);
        state.activeConnection = connection;
        state.streamDeviceID = std::move(deviceID);
        state.generation += 1;
        state.pausedForCurrentDemand = false;
        state.lastFrameUptimeNs = now;
        state.fpsWindowStartNs = now;
        state.fpsFrameCount = 0;
        state.currentFPS = 0;
        return std::pair(previous, state.generation);
    });
    if (old) old->cancel();
    diagnostics_->log(Logger::Level::notice,
                      "Accepted wireless camera TCP stream generation=" + std::to_string(generation) +
                          " initialRemainder=" + std::to_string(initialBytes.size()));
    if (publishState_) publishState_();
    streamQueue_.async(
        [this, connection, key = std::move(key), generation, bytes = std::move(initialBytes)]() mutable {
            processReceiveBuffer(connection, key, generation, std::move(bytes));
        });
}

void CameraStreamReceiver::endStreamOf(const std::string& deviceID) {
    // In order with the records already queued; the connection's reads stop with the teardown.
    streamQueue_.async([this, deviceID] {
        const auto generation =
            state_.withLock([&](const CameraStreamState& state) -> std::optional<uint64_t> {
                if (!state.activeConnection || state.streamDeviceID != deviceID) return std::nullopt;
                return state.generation;
            });
        if (!generation) return;
        diagnostics_->log(Logger::Level::notice, "Ending the camera stream of a removed device generation=" +
                                                     std::to_string(*generation));
        teardownStream(generation);
    });
}

bool CameraStreamReceiver::isCurrent(const std::shared_ptr<Connection>& connection, uint64_t generation) {
    return state_.withLock([&](const CameraStreamState& state) {
        return state.generation == generation && state.activeConnection == connection;
    });
}

void CameraStreamReceiver::processReceiveBuffer(const std::shared_ptr<Connection>& connection,
                                                const CVSessionKey& key, uint64_t generation,
                                                std::vector<uint8_t> buffer) {
    const auto outcome =
        CameraStreamRecords::frame(buffer, [&](auto lengthBytes, std::span<const uint8_t> box) {
            if (auto record = CameraStreamRecords::open(box, lengthBytes, key))
                feed_.handleRecord(*record, generation);
        });
    if (outcome == CameraStreamRecords::FramingOutcome::badLength) {
        teardownStream(generation);
        return;
    }
    if (!isCurrent(connection, generation)) return;
    connection->readSome([this, connection, key, generation, buffer = std::move(buffer)](
                             asio::error_code error, std::vector<uint8_t> data) mutable {
        streamQueue_.async([this, connection, key, generation, buffer = std::move(buffer), error,
                            data = std::move(data)]() mutable {
            if (error && data.empty()) {
                // The end, a failure or our own cancellation: a stale generation only publishes.
                teardownStream(generation);
                return;
            }
            if (!isCurrent(connection, generation)) return;
            buffer.insert(buffer.end(), data.begin(), data.end());
            processReceiveBuffer(connection, key, generation, std::move(buffer));
        });
    });
}

void CameraStreamReceiver::teardownStream(std::optional<uint64_t> generation) {
    struct Taken {
        bool acted = false;
        std::shared_ptr<CameraStreamConnection> connection;
        std::string deviceUID;
        std::optional<size_t> streamIndex;
        bool sinkStarted = false;
        std::shared_ptr<platform::VideoDecoderSession> decoder;
    };
    auto taken = state_.withLock([&](CameraStreamState& state) {
        Taken taken;
        if (generation && *generation != state.generation) return taken;
        taken.acted = true;
        taken.connection = std::move(state.activeConnection);
        taken.deviceUID = state.activeDeviceUID;
        taken.streamIndex = state.activeSinkStreamIndex;
        taken.sinkStarted = state.sinkStarted;
        taken.decoder = std::move(state.decoderSession);
        state.activeConnection.reset();
        state.streamDeviceID.clear();
        state.lastFrameUptimeNs = 0;
        state.fpsFrameCount = 0;
        state.currentFPS = 0;
        state.sinkStarted = false;
        state.sinkQueue.reset();
        state.sinkWidth = 0;
        state.sinkHeight = 0;
        state.decoderSession.reset();
        state.currentSPS.clear();
        state.currentPPS.clear();
        return taken;
    });
    if (taken.acted) {
        if (taken.connection) taken.connection->cancel();
        if (taken.sinkStarted && !taken.deviceUID.empty() && taken.streamIndex)
            devices_->stopStream(taken.deviceUID, *taken.streamIndex);
        if (taken.decoder) taken.decoder->invalidate();
        if (taken.connection || taken.sinkStarted)
            diagnostics_->log(Logger::Level::notice,
                              "Tore down wireless camera stream generation=" +
                                  (generation ? std::to_string(*generation) : std::string("nil")) +
                                  " sinkWasStarted=" + (taken.sinkStarted ? "1" : "0"));
    }
    if (publishState_) publishState_();
}

}  // namespace tavlin
