#pragma once

// A running network server with a paired phone and services that do nothing, and a phone's sender
// of sealed move frames: what the benchmarks of the server's packet and transfer paths share.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/crypto.h"
#include "kit/frame.h"

namespace tavlin::bench {

using Steady = std::chrono::steady_clock;

inline constexpr uint32_t kClient = static_cast<uint32_t>(CVPacketDirection::clientToServer);
inline const CVPacket kMove = CVPacket::move{1.5f, -0.25f, 8};
inline constexpr std::size_t kBatch = 32;

inline int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

// ---- services that do nothing ----

struct NoopEngine final : InjectionEngineInterface {
    std::atomic<uint64_t> packets{0};
    std::atomic<int64_t> lastCallNs{0};
    void handlePacket(const CVPacket&) override {
        lastCallNs.store(steadyNanos(), std::memory_order_relaxed);
        packets.fetch_add(1, std::memory_order_release);
    }
    void mediaScrub(CVMediaScrubPhase, MediaScrubCompletion, double, double) override {}
    SessionSecurityState sessionSecurityState() override { return {}; }
    void releaseAll() override {}
    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot&, bool) override { return {}; }
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) override {
        completion(false);
    }
};
struct NoopFrontApp final : FrontAppMonitor {
    FrontAppSnapshot currentSnapshot() override { return {}; }
    FrontAppSnapshot snapshotRefreshingTitle() override { return {}; }
};
struct NoopTerrain final : CursorTerrainObserver {
    void setEnabled(bool) override {}
    void setOnTerrainChange(TerrainChange) override {}
};
struct NoopEyedropper final : EyedropperService {
    void setOnColorUpdate(ColorUpdate) override {}
    void stop(bool) override {}
};
struct NoopPresenter final : StagePresenterService {
    void setOnStateChange(StateChange) override {}
    void setEnabled(bool) override {}
    void frontApplicationChanged(const FrontAppSnapshot&) override {}
};
struct NoopSelection final : SelectionFrameOverlay {
    void update(bool, std::optional<uint32_t>, double, double, double, double) override {}
    void hide() override {}
};
struct NoopShield final : PrivacyShieldOverlay {
    void show(bool) override {}
    void hide() override {}
};
struct NoopSpotlight final : PresenterSpotlightOverlay {
    void update(CVPresenterPointerMode, float, float) override {}
    void hide() override {}
};
struct NoopAura final : AmbientAudioAuraService {
    void setHasConnectedClients(bool) override {}
    void setOnAuraUpdate(AuraUpdate) override {}
    void stop() override {}
};
struct NoopSpeaker final : WirelessSpeakerService {
    void setOnAudioFrame(AudioFrame) override {}
    bool isActive() override { return false; }
    void noteClientActivity() override {}
    void applyControl(const std::string&, bool, bool, uint8_t) override {}
    void handleClientDisconnected(const std::string&) override {}
    void stop(StopReason) override {}
};
struct NoopMic final : WirelessMicService {
    void ingestPCM(uint16_t, uint32_t, uint32_t, std::span<const uint8_t>) override {}
    bool isDemandingAudio() override { return false; }
    StatusSnapshot statusSnapshot() override { return {}; }
    void endSiriMicIfIdle() override {}
};
struct NoopCamera final : WirelessCameraService {
    bool isDemandingVideo() override { return false; }
    bool isStreamingVideo() override { return false; }
    StatusSnapshot refreshStatusSnapshot() override { return {}; }
};
struct NoopBrightness final : DisplayBrightnessService {
    Adjustment adjust(int, std::optional<double>) override { return {}; }
    Adjustment currentBrightness() override { return {}; }
    void restoreDisplayGamma() override {}
};
struct NoopAudio final : SystemAudioPowerService {
    std::string computerName() override { return "Bench"; }
    SystemVolumeResult setVolume(std::optional<double>, std::optional<bool>, bool) override { return {}; }
    SystemVolumeResult adjustVolume(double) override { return {}; }
    SystemVolumeState volumeState() override { return {}; }
    std::optional<AudioDeviceID> defaultOutputDevice() override { return std::nullopt; }
    bool setMute(AudioDeviceID, bool) override { return false; }
    bool postMediaKey(int, int) override { return false; }
};

// ---- loopback sockets ----

inline int udpSocket(uint16_t bindPort = 0) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(bindPort);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

inline uint16_t portOf(int fd) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    return ntohs(local.sin_port);
}

inline void connectTo(int fd, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Sends a batch of datagrams on a connected socket with as few sendmmsg calls as it takes.
inline void sendBatch(int fd, std::vector<std::vector<uint8_t>>& batch) {
    std::vector<mmsghdr> messages(batch.size());
    std::vector<iovec> vectors(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        vectors[i] = {batch[i].data(), batch[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::size_t sent = 0;
    while (sent < messages.size()) {
        const int n =
            ::sendmmsg(fd, messages.data() + sent, static_cast<unsigned>(messages.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    batch.clear();
}

// A paired phone's sender: seals move frames with rising sequence numbers and sends them in
// batches of one sendmmsg each; it also sends heartbeats and counts what comes back.
class Sender {
  public:
    Sender(std::string deviceID, const std::string& secret, uint16_t port)
        : hash_(CVCrypto::deviceIDHash(deviceID)),
          key_(CVCrypto::deriveSessionKey(std::string_view(secret))),
          fd_(udpSocket()),
          seq_(static_cast<uint64_t>(steadyNanos())) {
        connectTo(fd_, port);
        // Room for every answer of a run, read only at its end.
        const int size = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Sender() { ::close(fd_); }

    std::vector<uint8_t> seal(const CVPacket& packet) {
        return packet.encrypted(hash_, seq_++, key_, kClient);
    }
    std::vector<uint8_t> nextFrame() { return seal(kMove); }

    void queue() {
        batch_.push_back(nextFrame());
        if (batch_.size() == kBatch) flush();
    }
    void flush() { sendBatch(fd_, batch_); }
    void sendOne() { send(nextFrame()); }
    void send(const std::vector<uint8_t>& frame) { ::send(fd_, frame.data(), frame.size(), 0); }

    // A heartbeat numbered past the first few, so that its whole answer is one ack.
    void sendHeartbeat() { send(seal(CVPacket::heartbeat{3 + heartbeats_++, 0})); }
    uint32_t heartbeatsSent() const { return heartbeats_; }
    // Datagrams that came back, read without waiting.
    uint64_t answers() {
        uint8_t buffer[2048];
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++answers_;
        return answers_;
    }

  private:
    uint64_t hash_;
    CVSessionKey key_;
    int fd_;
    uint64_t seq_;
    uint32_t heartbeats_ = 0;
    uint64_t answers_ = 0;
    std::vector<std::vector<uint8_t>> batch_;
};

// ---- the running server with one paired phone ----

struct Bench {
    std::filesystem::path stateDir;
    std::shared_ptr<DeviceStore> store;
    std::shared_ptr<NoopEngine> engine = std::make_shared<NoopEngine>();
    std::shared_ptr<NetworkServer> server;
    std::string deviceID = "bench-phone";
    std::string secret;

    // The server hands move packets to `injection` when given, to the counting engine otherwise, and
    // speaker packets to `speaker` when given.
    explicit Bench(std::shared_ptr<InjectionEngineInterface> injection = nullptr,
                   std::shared_ptr<WirelessSpeakerService> speaker = nullptr) {
        char pattern[] = "/tmp/tavlin-udp-bench-XXXXXX";
        stateDir = ::mkdtemp(pattern);
        DeviceStore::Options options;
        options.stateDirectory = stateDir / "state";
        store = std::make_shared<DeviceStore>(options);
        secret = pairAnother(deviceID);

        NetworkServer::Services services;
        services.deviceStore = store;
        services.injectionEngine = injection ? std::move(injection) : engine;
        services.frontAppMonitor = std::make_shared<NoopFrontApp>();
        services.cursorTerrainObserver = std::make_shared<NoopTerrain>();
        services.eyedropperService = std::make_shared<NoopEyedropper>();
        services.stagePresenterService = std::make_shared<NoopPresenter>();
        services.selectionFrameOverlay = std::make_shared<NoopSelection>();
        services.privacyShieldOverlay = std::make_shared<NoopShield>();
        services.presenterSpotlightOverlay = std::make_shared<NoopSpotlight>();
        services.ambientAudioAuraService = std::make_shared<NoopAura>();
        services.wirelessSpeakerService = speaker ? std::move(speaker) : std::make_shared<NoopSpeaker>();
        services.wirelessMicService = std::make_shared<NoopMic>();
        services.wirelessCameraService = std::make_shared<NoopCamera>();
        services.displayBrightnessService = std::make_shared<NoopBrightness>();
        services.systemAudioPowerService = std::make_shared<NoopAudio>();
        server = NetworkServer::create(services, stateDir / "uploads");
        if (!server->start(0, 0, false).ok()) std::fprintf(stderr, "server did not start\n");
    }
    // Pairs another phone with the store; its secret.
    std::string pairAnother(const std::string& id) {
        const double now = Clock::system()->now();
        const auto code = store->issuePairingToken(300, now);
        auto paired = store->consumePairingToken(code->token, id, "Bench phone", now);
        return std::get<StoredDeviceRecord>(paired).secret;
    }

    ~Bench() {
        server->stop();
        server.reset();
        store->flush();
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(stateDir, ignored);
    }
};

}  // namespace tavlin::bench
