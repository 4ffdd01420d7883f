#pragma once

// A phone on the packet channel: it seals packets into frames with its session key and the
// phone-to-host prefix, sends them from a loopback UDP socket of its own, and opens the host's
// frames with the host-to-phone prefix behind a replay window of its own, as the real phone does.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/crypto_aead.h"
#include "kit/packet.h"
#include "kit/replay_window.h"

namespace tavlin {

class DeviceStore;

class UDPPhone {
  public:
    // The phone of a device already paired with `secretBase64`.
    UDPPhone(std::string deviceID, const std::string& secretBase64);
    ~UDPPhone();
    UDPPhone(const UDPPhone&) = delete;
    UDPPhone& operator=(const UDPPhone&) = delete;

    // Pairs a new device through the store (a pairing code issued and consumed at `now`) and
    // returns its phone.
    static std::unique_ptr<UDPPhone> pairedThrough(DeviceStore& store, const std::string& deviceID,
                                                   double now);

    const std::string& deviceID() const { return deviceID_; }
    const CVSessionKey& key() const { return key_; }

    // Opens a loopback socket on a port of the system's choice and aims it at the host's port.
    // Calling it again opens a new socket, so the host sees a new flow.
    bool connect(uint16_t hostPort);
    uint16_t localPort() const { return localPort_; }

    // The next sequence number the phone uses (rising by one from a start near the clock).
    uint64_t nextSeq() { return seq_++; }

    // A sealed frame; `seq` defaults to nextSeq(). The overload with a prefix seals in any direction.
    std::vector<uint8_t> seal(const CVPacket& packet);
    std::vector<uint8_t> seal(const CVPacket& packet, uint64_t seq) const;
    std::vector<uint8_t> seal(const CVPacket& packet, uint64_t seq, uint32_t noncePrefix) const;
    // Any plaintext sealed as a frame of this phone, whether or not it is a packet.
    std::vector<uint8_t> sealPayload(std::span<const uint8_t> payload, uint64_t seq) const;

    bool sendFrame(std::span<const uint8_t> frame);
    bool send(const CVPacket& packet) { return sendFrame(seal(packet)); }

    // The next datagram from the host, or none within the time-out.
    std::optional<std::vector<uint8_t>> receiveFrame(double timeoutSeconds);

    // The host's next packet that opens under the phone's key and passes its replay window; frames
    // that do not are counted in rejectedFrames() and skipped. None within the time-out.
    std::optional<CVPacket> receive(double timeoutSeconds = 2.0);
    // Every packet that arrives until nothing has come for `quietSeconds`.
    std::vector<CVPacket> receiveUntilQuiet(double quietSeconds = 0.2);

    // Sequence numbers of the host's accepted frames, in arrival order.
    const std::vector<uint64_t>& receivedSeqs() const { return receivedSeqs_; }
    std::size_t rejectedFrames() const { return rejected_; }

  private:
    std::string deviceID_;
    CVSessionKey key_;
    uint64_t hash_ = 0;
    uint64_t seq_ = 0;
    int fd_ = -1;
    uint16_t localPort_ = 0;
    ReplayWindow window_;
    std::vector<uint64_t> receivedSeqs_;
    std::size_t rejected_ = 0;
};

// The packet kind's name, for test messages ("ack", "sessionState").
std::string packetKindName(const CVPacket& packet);

}  // namespace tavlin
