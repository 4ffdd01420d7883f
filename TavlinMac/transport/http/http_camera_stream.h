#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "kit/crypto_aead.h"

namespace tavlin {

// Where an upgraded camera-stream connection goes after the 101 answer. The sink owns the socket
// from then on; the engine never touches it again.
class CameraStreamSink {
  public:
    virtual ~CameraStreamSink() = default;
    // deviceID: the paired device that opened the stream; sessionKey: its session key; leftover:
    // bytes received after the request head, which are the first bytes of the stream.
    virtual void acceptStream(asio::ip::tcp::socket socket, std::string deviceID, CVSessionKey sessionKey,
                              std::vector<uint8_t> leftover) = 0;
    // The device is no longer paired: its stream ends. Returns at once, from any thread.
    virtual void endStreamOf(const std::string& deviceID) = 0;
};

}  // namespace tavlin
