#pragma once

// A phone as the host sees it on the wire: it pairs, signs its requests with its device secret and
// speaks HTTP/1.1 over a loopback TCP connection. On the packet channel it seals packets into frames
// with its session key and the phone-to-host prefix, sends them from a loopback UDP socket of its
// own, and opens the host's frames with the host-to-phone prefix behind a replay window of its own.
// Blocking I/O with time-outs; one connection and one UDP socket at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "kit/crypto_aead.h"
#include "kit/packet.h"
#include "kit/replay_window.h"

namespace tavlin {

class DeviceStore;
class FakeRequestAuthenticator;

// Header lines in the order they are written.
using PhoneHeaders = std::vector<std::pair<std::string, std::string>>;

// The lower-case hexadecimal SHA-256 of a text, as a phone writes it into X-CV-Body-SHA256.
std::string sha256HexOf(std::string_view text);

struct PhoneResponse {
    int status = 0;
    std::string reason;
    std::map<std::string, std::string> headers;  // lower-cased names
    std::string body;

    const std::string* header(const std::string& lowerName) const;
    // The body as JSON; a discarded value when it is not JSON.
    nlohmann::json json() const;
};

// How a request is signed. By default it carries a fresh nonce and the body's hash.
struct PhoneSigning {
    bool sign = true;
    bool nonce = true;
    bool bodyHash = true;
    std::optional<std::string> nonceValue = std::nullopt;     // a fixed nonce instead of a fresh one
    std::optional<std::string> bodyHashValue = std::nullopt;  // a claimed hash instead of the body's
    std::optional<int64_t> timestamp = std::nullopt;          // instead of the phone clock's now
    std::optional<std::string> signature = std::nullopt;      // sent instead of the computed one
};

class SimulatedPhone {
  public:
    using Signing = PhoneSigning;

    explicit SimulatedPhone(std::string deviceID = "phone-1", std::shared_ptr<Clock> clock = Clock::system());
    ~SimulatedPhone();
    SimulatedPhone(const SimulatedPhone&) = delete;
    SimulatedPhone& operator=(const SimulatedPhone&) = delete;

    const std::string& deviceID() const { return deviceID_; }
    const std::string& secret() const { return secret_; }
    void setSecret(std::string secretBase64) { secret_ = std::move(secretBase64); }

    // Pairing through the store: it makes the secret and the phone keeps it.
    void pairWith(FakeRequestAuthenticator& store);
    // With a fresh pairing code of the store; false when the store refuses.
    bool pairWith(DeviceStore& store, double now);
    // Pairing through the pair route with a pairing code, on a fresh connection that stays open;
    // true when the answer carried a secret.
    bool pairOverHTTP(uint16_t port, const std::string& code, const std::string& deviceName = "Test iPhone");

    // Connection.
    bool connect(uint16_t port);
    void disconnect();
    bool isConnected() const { return fd_ >= 0; }
    void shutdownWrite();

    // Request bytes. Extra headers are written as given, after Host and the signature headers.
    std::string buildRequest(std::string_view method, std::string_view target, std::string_view body = {},
                             const Signing& signing = {}, const PhoneHeaders& extraHeaders = {}) const;
    std::string buildUnsignedRequest(std::string_view method, std::string_view target,
                                     std::string_view body = {}, const PhoneHeaders& extraHeaders = {}) const;

    bool send(std::string_view bytes);
    // The next response (a 100 Continue counts as one), or nothing on time-out or a closed connection.
    std::optional<PhoneResponse> readResponse(double timeoutSeconds = 5.0);
    // Sends a signed request on the open connection and reads its answer.
    std::optional<PhoneResponse> request(std::string_view method, std::string_view target,
                                         std::string_view body = {}, const Signing& signing = {},
                                         const PhoneHeaders& extraHeaders = {});
    // True when the host closed the connection (end of stream or reset) within the time-out; any
    // bytes that arrive first are discarded.
    bool waitForClose(double timeoutSeconds = 5.0);
    // Whatever the host has sent that has not been read yet, waiting at most the time-out for more.
    std::string readAvailable(double timeoutSeconds);

    // The nonce used by the last signed request.
    const std::string& lastNonce() const { return lastNonce_; }

    // ---- packet channel (simulated_phone_udp.cpp) ----

    // Opens a loopback UDP socket on a port of the system's choice aimed at the host's port, sending
    // from `localAddress` (any address of 127.0.0.0/8). Calling it again opens a new socket, so the
    // host sees a new flow.
    bool connectUDP(uint16_t hostPort, const char* localAddress = "127.0.0.1");
    uint16_t udpLocalPort() const { return udpLocalPort_; }

    // The session key of the current secret.
    const CVSessionKey& sessionKey() const;
    // The next sequence number of a frame (rising by one from a start near the clock).
    uint64_t nextFrameSeq() { return frameSeq_++; }

    // A sealed frame; `seq` defaults to nextFrameSeq(). With a prefix it is sealed in any direction.
    std::vector<uint8_t> sealFrame(const CVPacket& packet);
    std::vector<uint8_t> sealFrame(const CVPacket& packet, uint64_t seq) const;
    std::vector<uint8_t> sealFrame(const CVPacket& packet, uint64_t seq, uint32_t noncePrefix) const;
    // Any plaintext sealed as a frame of this phone, whether or not it is a packet.
    std::vector<uint8_t> sealFramePayload(std::span<const uint8_t> payload, uint64_t seq) const;

    bool sendFrame(std::span<const uint8_t> frame);
    bool sendPacket(const CVPacket& packet) { return sendFrame(sealFrame(packet)); }

    // The next datagram from the host, or none within the time-out.
    std::optional<std::vector<uint8_t>> receiveFrame(double timeoutSeconds);
    // The host's next packet that opens under the phone's key and passes its replay window; frames
    // that do not are counted in rejectedFrames() and skipped. None within the time-out.
    std::optional<CVPacket> receivePacket(double timeoutSeconds = 2.0);
    // Every packet that arrives until nothing has come for `quietSeconds`.
    std::vector<CVPacket> receivePacketsUntilQuiet(double quietSeconds = 0.2);

    // Sequence numbers of the host's accepted frames, in arrival order.
    const std::vector<uint64_t>& receivedFrameSeqs() const { return receivedFrameSeqs_; }
    std::size_t rejectedFrames() const { return rejectedFrames_; }

  private:
    bool fill(double timeoutSeconds);

    std::string deviceID_;
    std::shared_ptr<Clock> clock_;
    std::string secret_;
    int fd_ = -1;
    std::string inbox_;
    mutable std::string lastNonce_;

    int udpFd_ = -1;
    uint16_t udpLocalPort_ = 0;
    uint64_t frameSeq_ = 0;
    mutable std::optional<std::pair<std::string, CVSessionKey>> sessionKey_;  // (secret, its key)
    ReplayWindow receiveWindow_;
    std::vector<uint64_t> receivedFrameSeqs_;
    std::size_t rejectedFrames_ = 0;
};

// The packet kind's name, for test messages ("ack", "sessionState").
std::string packetKindName(const CVPacket& packet);

}  // namespace tavlin
