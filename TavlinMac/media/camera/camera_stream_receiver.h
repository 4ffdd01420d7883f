#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "TavlinMac/media/camera/camera_frame_feed.h"
#include "base/serial_queue.h"

namespace tavlin {

// Reads an upgraded camera stream: takes the connection over onto an io_context of its own (the
// server's ends with the server), keeps one read of at most 256 KiB outstanding, and frames, opens
// and decodes the records on the stream queue, one after another. A newer connection replaces the
// older at once; the generation number keeps the older one's late work away from the new stream.
class CameraStreamReceiver {
  public:
    CameraStreamReceiver(Guarded<CameraStreamState>& state, CameraFrameFeed& feed,
                         std::shared_ptr<platform::CameraDevices> devices,
                         std::shared_ptr<CameraDiagnostics> diagnostics, std::function<void()> publishState);
    // Ends the connection, the reads and the stream queue's work; nothing runs afterwards.
    ~CameraStreamReceiver();

    void acceptStream(asio::ip::tcp::socket socket, std::string deviceID, CVSessionKey key,
                      std::vector<uint8_t> initialBytes);
    // Ends the stream when that device opened it (on the stream queue; returns at once).
    void endStreamOf(const std::string& deviceID);
    // A frame (or the acceptance) less than 1.5 s ago.
    bool isStreamingVideo() const;
    // Ends the stream of that generation (the current one when none is given): connection, sink
    // and decoder. A stale generation changes nothing; the state is published in every case.
    void teardownStream(std::optional<uint64_t> generation);

    SerialQueue& streamQueue() { return streamQueue_; }

  private:
    class Connection;

    void processReceiveBuffer(const std::shared_ptr<Connection>& connection, const CVSessionKey& key,
                              uint64_t generation, std::vector<uint8_t> buffer);
    bool isCurrent(const std::shared_ptr<Connection>& connection, uint64_t generation);

    Guarded<CameraStreamState>& state_;
    CameraFrameFeed& feed_;
    std::shared_ptr<platform::CameraDevices> devices_;
    std::shared_ptr<CameraDiagnostics> diagnostics_;
    std::function<void()> publishState_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread ioThread_;
    SerialQueue streamQueue_{"com.corvane.pro.wirelesscam.stream"};
};

}  // namespace tavlin
