#include "tests/support/udp_phone.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <variant>

#include "TavlinMac/transport/device_store.h"
#include "kit/constants.h"
#include "kit/crypto.h"
#include "kit/frame.h"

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

UDPPhone::UDPPhone(std::string deviceID, const std::string& secretBase64)
    : deviceID_(std::move(deviceID)),
      key_(CVCrypto::deriveSessionKey(std::string_view(secretBase64))),
      hash_(CVCrypto::deviceIDHash(deviceID_)),
      seq_(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count())) {}

UDPPhone::~UDPPhone() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<UDPPhone> UDPPhone::pairedThrough(DeviceStore& store, const std::string& deviceID,
                                                  double now) {
    const auto code = store.issuePairingToken(300, now);
    if (!code) throw std::runtime_error("no pairing code");
    auto result = store.consumePairingToken(code->token, deviceID, "Phone " + deviceID, now);
    const auto* record = std::get_if<StoredDeviceRecord>(&result);
    if (!record) throw std::runtime_error("pairing refused");
    return std::make_unique<UDPPhone>(deviceID, record->secret);
}

bool UDPPhone::connect(uint16_t hostPort) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in host = local;
    host.sin_port = htons(hostPort);
    socklen_t len = sizeof(local);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&host), sizeof(host)) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    localPort_ = ntohs(local.sin_port);
    return true;
}

std::vector<uint8_t> UDPPhone::seal(const CVPacket& packet) {
    return seal(packet, nextSeq());
}

std::vector<uint8_t> UDPPhone::seal(const CVPacket& packet, uint64_t seq) const {
    return seal(packet, seq, noncePrefix(CVPacketDirection::clientToServer));
}

std::vector<uint8_t> UDPPhone::seal(const CVPacket& packet, uint64_t seq, uint32_t prefix) const {
    return packet.encrypted(hash_, seq, key_, prefix);
}

std::vector<uint8_t> UDPPhone::sealPayload(std::span<const uint8_t> payload, uint64_t seq) const {
    const auto header = CVFrameHeader(CVConstants::wireVersion, hash_, seq).encoded();
    const auto sealed =
        CVCrypto::seal(payload, key_, noncePrefix(CVPacketDirection::clientToServer), seq, header);
    std::vector<uint8_t> frame(header.begin(), header.end());
    frame.insert(frame.end(), sealed.begin(), sealed.end());
    return frame;
}

bool UDPPhone::sendFrame(std::span<const uint8_t> frame) {
    if (fd_ < 0) return false;
    return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
}

std::optional<std::vector<uint8_t>> UDPPhone::receiveFrame(double timeoutSeconds) {
    if (fd_ < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return std::nullopt;
    std::vector<uint8_t> buffer(65536);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::optional<CVPacket> UDPPhone::receive(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        auto frame = receiveFrame(left);
        if (!frame) return std::nullopt;
        try {
            auto [header, packet] =
                CVPacket::decrypt(*frame, key_, noncePrefix(CVPacketDirection::serverToClient), window_);
            if (header.deviceIDHash != hash_) {
                ++rejected_;
                continue;
            }
            receivedSeqs_.push_back(header.seq);
            return std::move(packet);
        } catch (const std::exception&) {
            ++rejected_;
        }
    }
}

std::vector<CVPacket> UDPPhone::receiveUntilQuiet(double quietSeconds) {
    std::vector<CVPacket> out;
    while (auto packet = receive(quietSeconds)) out.push_back(std::move(*packet));
    return out;
}

}  // namespace tavlin
