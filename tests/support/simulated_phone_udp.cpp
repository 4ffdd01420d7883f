// The simulated phone's side of the packet channel.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <variant>

#include "kit/constants.h"
#include "kit/crypto.h"
#include "kit/frame.h"
#include "tests/support/simulated_phone.h"

namespace tavlin {

namespace {

constexpr std::array<const char*, 28> kKindNames = {
    "move",           "scroll",         "magnify",
    "button",         "winDrag",        "typeDelta",
    "keyCombo",       "heartbeat",      "ack",
    "shotFrame",      "audioPCM",       "micDemand",
    "micState",       "mediaScrub",     "mediaState",
    "sessionState",   "siriState",      "camDemand",
    "camState",       "cursorTerrain",  "eyedropperColor",
    "audioAura",      "presenterState", "presenterPointer",
    "mixerControl",   "shieldState",    "speakerAudio",
    "speakerControl",
};
static_assert(kKindNames.size() == std::variant_size_v<CVPacket::Value>);

}  // namespace

std::string packetKindName(const CVPacket& packet) {
    return kKindNames.at(packet.value.index());
}

bool SimulatedPhone::connectUDP(uint16_t hostPort, const char* localAddress) {
    if (udpFd_ >= 0) ::close(udpFd_);
    udpFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udpFd_ < 0) return false;
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host.sin_port = htons(hostPort);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t len = sizeof(local);
    // Never anything but loopback.
    if (::inet_pton(AF_INET, localAddress, &local.sin_addr) != 1 ||
        (ntohl(local.sin_addr.s_addr) >> 24) != IN_LOOPBACKNET ||
        ::bind(udpFd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(udpFd_, reinterpret_cast<sockaddr*>(&host), sizeof(host)) != 0 ||
        ::getsockname(udpFd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        ::close(udpFd_);
        udpFd_ = -1;
        return false;
    }
    udpLocalPort_ = ntohs(local.sin_port);
    return true;
}

const CVSessionKey& SimulatedPhone::sessionKey() const {
    if (!sessionKey_ || sessionKey_->first != secret_) {
        sessionKey_.emplace(secret_, CVCrypto::deriveSessionKey(std::string_view(secret_)));
    }
    return sessionKey_->second;
}

std::vector<uint8_t> SimulatedPhone::sealFrame(const CVPacket& packet) {
    return sealFrame(packet, nextFrameSeq());
}

std::vector<uint8_t> SimulatedPhone::sealFrame(const CVPacket& packet, uint64_t seq) const {
    return sealFrame(packet, seq, noncePrefix(CVPacketDirection::clientToServer));
}

std::vector<uint8_t> SimulatedPhone::sealFrame(const CVPacket& packet, uint64_t seq, uint32_t prefix) const {
    return packet.encrypted(CVCrypto::deviceIDHash(deviceID_), seq, sessionKey(), prefix);
}

std::vector<uint8_t> SimulatedPhone::sealFramePayload(std::span<const uint8_t> payload, uint64_t seq) const {
    const auto header =
        CVFrameHeader(CVConstants::wireVersion, CVCrypto::deviceIDHash(deviceID_), seq).encoded();
    const auto sealed =
        CVCrypto::seal(payload, sessionKey(), noncePrefix(CVPacketDirection::clientToServer), seq, header);
    std::vector<uint8_t> frame(header.begin(), header.end());
    frame.insert(frame.end(), sealed.begin(), sealed.end());
    return frame;
}

bool SimulatedPhone::sendFrame(std::span<const uint8_t> frame) {
    if (udpFd_ < 0) return false;
    return ::send(udpFd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
}

std::optional<std::vector<uint8_t>> SimulatedPhone::receiveFrame(double timeoutSeconds) {
    if (udpFd_ < 0) return std::nullopt;
    pollfd p{udpFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return std::nullopt;
    std::vector<uint8_t> buffer(65536);
    const ssize_t n = ::recv(udpFd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::optional<CVPacket> SimulatedPhone::receivePacket(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        auto frame = receiveFrame(left);
        if (!frame) return std::nullopt;
        try {
            auto [header, packet] = CVPacket::decrypt(
                *frame, sessionKey(), noncePrefix(CVPacketDirection::serverToClient), receiveWindow_);
            if (header.deviceIDHash != CVCrypto::deviceIDHash(deviceID_)) {
                ++rejectedFrames_;
                continue;
            }
            receivedFrameSeqs_.push_back(header.seq);
            return std::move(packet);
        } catch (const std::exception&) {
            ++rejectedFrames_;
        }
    }
}

std::vector<CVPacket> SimulatedPhone::receivePacketsUntilQuiet(double quietSeconds) {
    std::vector<CVPacket> out;
    while (auto packet = receivePacket(quietSeconds)) out.push_back(std::move(*packet));
    return out;
}

}  // namespace tavlin
