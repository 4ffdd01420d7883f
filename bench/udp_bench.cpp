// The packet channel's hot path, measured end to end over loopback: a sender seals `move` frames of
// a paired phone and the running server receives, authenticates against its device store, opens,
// decodes and dispatches them into an input engine that does nothing.
//
//   BM_ServerReceiveMove              datagrams per second through the whole server path
//   BM_Baseline_BareOpenMove          one bare ChaCha20-Poly1305 open on a keyed context
//   BM_Baseline_LoopbackRecvOpenMove  a thread of our own doing recv + bare open from the same sender
//   BM_ServerArrivalToEngine          one datagram at a time: send → engine call (p50, p99)
//   BM_Baseline_LoopbackArrival       one datagram at a time: send → a blocked recv() returns
//   BM_StormForged                    forged datagrams from 32 sources beside the phone's heartbeats:
//                                     the rate the server keeps up with, and its CPU per datagram
//   BM_StormPhoneFrames               the same for the phone's own frames; the ratio of the two
//                                     should be at most 1 (forged traffic absorbed at least as fast)
//   BM_StormForgedAtRate/N            forged datagrams offered at N per second for a second, without
//                                     flow control: the heartbeats that went unanswered
//
// The added latency of the server is the difference of the two one-at-a-time medians (and 99th
// percentiles): both include the same kernel loopback hop and thread wake-up.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "bench/bare_cipher.h"
#include "bench/ratio_reporter.h"
#include "kit/crypto.h"
#include "kit/frame.h"

namespace {

using namespace tavlin;
using Steady = std::chrono::steady_clock;

constexpr uint32_t kClient = static_cast<uint32_t>(CVPacketDirection::clientToServer);
const CVPacket kMove = CVPacket::move{1.5f, -0.25f, 8};
// Datagrams the sender lets run ahead of the receiver, well inside the default socket buffer.
constexpr uint64_t kInFlight = 128;
constexpr std::size_t kBatch = 32;

int64_t steadyNanos() {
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
    void applyControl(bool, bool, uint8_t) override {}
    void handleClientDisconnected() override {}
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

int udpSocket(uint16_t bindPort = 0) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(bindPort);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

uint16_t portOf(int fd) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    return ntohs(local.sin_port);
}

void connectTo(int fd, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Sends a batch of datagrams on a connected socket with as few sendmmsg calls as it takes.
void sendBatch(int fd, std::vector<std::vector<uint8_t>>& batch) {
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

    Bench() {
        char pattern[] = "/tmp/tavlin-udp-bench-XXXXXX";
        stateDir = ::mkdtemp(pattern);
        DeviceStore::Options options;
        options.stateDirectory = stateDir / "state";
        store = std::make_shared<DeviceStore>(options);
        const double now = Clock::system()->now();
        const auto code = store->issuePairingToken(300, now);
        auto paired = store->consumePairingToken(code->token, deviceID, "Bench phone", now);
        secret = std::get<StoredDeviceRecord>(paired).secret;

        NetworkServer::Services services;
        services.deviceStore = store;
        services.injectionEngine = engine;
        services.frontAppMonitor = std::make_shared<NoopFrontApp>();
        services.cursorTerrainObserver = std::make_shared<NoopTerrain>();
        services.eyedropperService = std::make_shared<NoopEyedropper>();
        services.stagePresenterService = std::make_shared<NoopPresenter>();
        services.selectionFrameOverlay = std::make_shared<NoopSelection>();
        services.privacyShieldOverlay = std::make_shared<NoopShield>();
        services.presenterSpotlightOverlay = std::make_shared<NoopSpotlight>();
        services.ambientAudioAuraService = std::make_shared<NoopAura>();
        services.wirelessSpeakerService = std::make_shared<NoopSpeaker>();
        services.wirelessMicService = std::make_shared<NoopMic>();
        services.wirelessCameraService = std::make_shared<NoopCamera>();
        services.displayBrightnessService = std::make_shared<NoopBrightness>();
        services.systemAudioPowerService = std::make_shared<NoopAudio>();
        server = NetworkServer::create(services, stateDir / "uploads");
        if (!server->start(0, 0, false).ok()) std::fprintf(stderr, "server did not start\n");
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

Bench& bench() {
    static Bench b;
    return b;
}

// Waits until `count` reaches `target`; false when it stops moving for a second (datagrams lost).
template <class Count>
bool waitFor(const Count& count, uint64_t target) {
    uint64_t last = count();
    auto since = Steady::now();
    while (count() < target) {
        const uint64_t now = count();
        if (now != last) {
            last = now;
            since = Steady::now();
        } else if (Steady::now() - since > std::chrono::seconds(1)) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// ---- throughput ----

void BM_ServerReceiveMove(benchmark::State& state) {
    auto& b = bench();
    Sender sender(b.deviceID, b.secret, b.server->udpPort());
    auto processed = [&] { return b.engine->packets.load(std::memory_order_acquire); };
    const uint64_t start = processed();
    uint64_t sent = 0;
    for (auto _ : state) {
        sender.queue();
        if (++sent % kBatch == 0 && !waitFor([&] { return processed() - start + kInFlight; }, sent)) {
            state.SkipWithError("datagrams were lost");
            break;
        }
    }
    sender.flush();
    if (!waitFor([&] { return processed() - start; }, sent)) state.SkipWithError("datagrams were lost");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_ServerReceiveMove)->UseRealTime();

void BM_Baseline_BareOpenMove(benchmark::State& state) {
    auto& b = bench();
    const auto key = CVCrypto::deriveSessionKey(std::string_view(b.secret));
    const uint64_t seq = 1;
    const auto frame = kMove.encrypted(CVCrypto::deviceIDHash(b.deviceID), seq, key, kClient);
    const auto nonce = CVCrypto::makeNonce(kClient, seq);
    const bench_support::BareCipher bare(key.bytes(), nonce, false);
    uint8_t plain[64];
    for (auto _ : state) {
        if (!bare.openFrame(nonce, frame, plain)) state.SkipWithError("bare open failed");
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_Baseline_BareOpenMove);

// A receiver of our own with nothing but the kernel and the cipher in its way.
struct BareReceiver {
    int fd = udpSocket();
    std::atomic<uint64_t> received{0};
    std::atomic<int64_t> lastNs{0};
    std::atomic<bool> stopping{false};
    std::optional<bench_support::BareCipher> cipher;
    std::thread thread;

    explicit BareReceiver(const CVSessionKey& key)
        : cipher(std::in_place, key.bytes(), CVCrypto::makeNonce(kClient, 0), false) {
        timeval timeout{0, 100'000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        thread = std::thread([this] {
            uint8_t buffer[2048];
            uint8_t plain[2048];
            while (!stopping.load()) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < static_cast<ssize_t>(CVFrameHeader::minimumFrameLength)) continue;
                const std::span<const uint8_t> frame(buffer, static_cast<std::size_t>(n));
                const auto header = CVFrameHeader::parse(frame);
                if (!cipher->openFrame(CVCrypto::makeNonce(kClient, header.seq), frame, plain)) continue;
                lastNs.store(steadyNanos(), std::memory_order_relaxed);
                received.fetch_add(1, std::memory_order_release);
            }
        });
    }
    ~BareReceiver() {
        stopping = true;
        thread.join();
        ::close(fd);
    }
};

void BM_Baseline_LoopbackRecvOpenMove(benchmark::State& state) {
    auto& b = bench();
    BareReceiver receiver(CVCrypto::deriveSessionKey(std::string_view(b.secret)));
    Sender sender(b.deviceID, b.secret, portOf(receiver.fd));
    auto processed = [&] { return receiver.received.load(std::memory_order_acquire); };
    uint64_t sent = 0;
    for (auto _ : state) {
        sender.queue();
        if (++sent % kBatch == 0 && !waitFor([&] { return processed() + kInFlight; }, sent)) {
            state.SkipWithError("datagrams were lost");
            break;
        }
    }
    sender.flush();
    if (!waitFor(processed, sent)) state.SkipWithError("datagrams were lost");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_Baseline_LoopbackRecvOpenMove)->UseRealTime();

// ---- a storm of forged datagrams beside the phone ----
//
// The same flow control as above (at most kInFlight datagrams ahead of the server), so the figures
// are the rates the server keeps up with: at any lower rate its socket never fills and no heartbeat
// is lost. A heartbeat of the phone goes after every kBeatEvery datagrams, in both runs, and every one
// must be answered.

constexpr uint64_t kBeatEvery = 256;
constexpr std::size_t kSources = 32;
// Datagrams sent from one source before the next takes over.
constexpr std::size_t kPerSource = 8;

// Forged frames of every kind a peer without the phone's key can make: replays of the phone's own
// frames, flipped tags, the wrong direction, unknown device hashes and truncated frames.
std::vector<std::vector<uint8_t>> forgedFrames(Sender& phone, std::size_t count) {
    auto& b = bench();
    const auto key = CVCrypto::deriveSessionKey(std::string_view(b.secret));
    const uint64_t hash = CVCrypto::deviceIDHash(b.deviceID);
    const auto strangerKey = CVCrypto::deriveSessionKey(std::string_view(CVCrypto::generateDeviceSecret()));
    const uint64_t base = static_cast<uint64_t>(steadyNanos()) << 1;  // far past the phone's numbers
    std::vector<std::vector<uint8_t>> replays;
    for (int i = 0; i < 64; ++i) {
        replays.push_back(phone.nextFrame());
        phone.send(replays.back());
    }
    std::vector<std::vector<uint8_t>> out;
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t seq = base + i;
        switch (i % 5) {
            case 0:
                out.push_back(replays[i % replays.size()]);
                break;
            case 1: {
                auto f = kMove.encrypted(hash, seq, key, kClient);
                f[f.size() - 1 - i % 16] ^= 0x20;
                out.push_back(std::move(f));
                break;
            }
            case 2:
                out.push_back(kMove.encrypted(hash, seq, key,
                                              static_cast<uint32_t>(CVPacketDirection::serverToClient)));
                break;
            case 3:
                out.push_back(kMove.encrypted(hash ^ 0x5a5a, seq, strangerKey, kClient));
                break;
            default: {
                auto f = kMove.encrypted(hash, seq, key, kClient);
                f.resize(i % CVFrameHeader::minimumFrameLength);
                out.push_back(std::move(f));
            }
        }
    }
    return out;
}

// 32 loopback sockets that take turns, kPerSource datagrams at a time.
class Sources {
  public:
    explicit Sources(uint16_t port) {
        for (std::size_t i = 0; i < kSources; ++i) {
            fds_.push_back(udpSocket());
            connectTo(fds_.back(), port);
        }
    }
    ~Sources() {
        for (int fd : fds_) ::close(fd);
    }
    void queue(const std::vector<uint8_t>& frame) {
        batch_.push_back(frame);
        if (batch_.size() == kPerSource) flush();
    }
    void flush() {
        if (batch_.empty()) return;
        sendBatch(fds_[next_++ % fds_.size()], batch_);
    }

  private:
    std::vector<int> fds_;
    std::size_t next_ = 0;
    std::vector<std::vector<uint8_t>> batch_;
};

// CPU time the server's UDP queue thread has used, from the scheduler's account of it: what a
// datagram costs the server, whoever else runs on the machine.
uint64_t udpQueueCpuNanos() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "tavlin.net.udp") continue;
        std::ifstream stat(task.path() / "schedstat");
        uint64_t onCpu = 0;
        stat >> onCpu;
        return onCpu;
    }
    return 0;
}

// Server CPU per datagram of the two storm runs, for the closing lines.
double forgedCpuNs = 0;
double phoneFrameCpuNs = 0;

// Runs the storm: `queue` sends one datagram of the run, `flush` lets the queued ones go, `processed`
// counts what the server has handled of them.
template <class Queue, class Flush, class Processed>
void runBesideThePhone(benchmark::State& state, Sender& phone, const Queue& queue, const Flush& flush,
                       const Processed& processed, double& cpuPerDatagram) {
    const uint64_t start = processed();
    const uint64_t cpuBefore = udpQueueCpuNanos();
    const uint64_t answersBefore = phone.answers();
    const uint32_t beatsBefore = phone.heartbeatsSent();
    uint64_t sent = 0;
    for (auto _ : state) {
        queue(sent);
        ++sent;
        if (sent % kBeatEvery == 0) {
            flush();
            phone.sendHeartbeat();
        }
        if (sent % kBatch == 0) {
            flush();
            if (!waitFor([&] { return processed() - start + kInFlight; }, sent)) {
                state.SkipWithError("datagrams were lost");
                return;
            }
        }
    }
    flush();
    if (!waitFor([&] { return processed() - start; }, sent)) {
        state.SkipWithError("datagrams were lost");
        return;
    }
    const uint64_t beats = phone.heartbeatsSent() - beatsBefore;
    waitFor([&] { return phone.answers() - answersBefore; }, beats);
    const uint64_t answered = phone.answers() - answersBefore;
    // The heartbeats' answers are in it too, alike in both runs.
    cpuPerDatagram = static_cast<double>(udpQueueCpuNanos() - cpuBefore) / static_cast<double>(sent);
    state.counters["server_cpu_ns"] = cpuPerDatagram;
    state.counters["heartbeats"] = static_cast<double>(beats);
    state.counters["heartbeats_lost"] = static_cast<double>(beats - std::min<uint64_t>(beats, answered));
    if (answered != beats) state.SkipWithError("heartbeats were lost");
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}

void BM_StormForged(benchmark::State& state) {
    auto& b = bench();
    Sender phone(b.deviceID, b.secret, b.server->udpPort());
    const auto frames = forgedFrames(phone, 4096);
    Sources sources(b.server->udpPort());
    runBesideThePhone(
        state, phone, [&](uint64_t i) { sources.queue(frames[i % frames.size()]); }, [&] { sources.flush(); },
        [&] { return b.server->datagramDrops().total(); }, forgedCpuNs);
}
BENCHMARK(BM_StormForged)->UseRealTime();

void BM_StormPhoneFrames(benchmark::State& state) {
    auto& b = bench();
    Sender phone(b.deviceID, b.secret, b.server->udpPort());
    runBesideThePhone(
        state, phone, [&](uint64_t) { phone.queue(); }, [&] { phone.flush(); },
        [&] { return b.engine->packets.load(std::memory_order_acquire); }, phoneFrameCpuNs);
}
BENCHMARK(BM_StormPhoneFrames)->UseRealTime();

// Forged datagrams offered at a fixed rate with no flow control, as a hostile peer sends them, for
// one second; a heartbeat every millisecond. Counts the heartbeats that got no answer.
void BM_StormForgedAtRate(benchmark::State& state) {
    auto& b = bench();
    const double rate = static_cast<double>(state.range(0));
    Sender phone(b.deviceID, b.secret, b.server->udpPort());
    const auto frames = forgedFrames(phone, 4096);
    Sources sources(b.server->udpPort());
    const uint64_t dropsBefore = b.server->datagramDrops().total();
    const uint64_t answersBefore = phone.answers();
    const uint32_t beatsBefore = phone.heartbeatsSent();
    uint64_t sent = 0;
    for (auto _ : state) {
        const int64_t begin = steadyNanos();
        const int64_t end = begin + 1'000'000'000;
        int64_t nextBeat = begin;
        for (int64_t now = begin; now < end; now = steadyNanos()) {
            const auto due = static_cast<uint64_t>(static_cast<double>(now - begin) * rate / 1e9);
            while (sent < due) sources.queue(frames[sent++ % frames.size()]);
            sources.flush();
            if (now >= nextBeat) {
                phone.sendHeartbeat();
                nextBeat += 1'000'000;
            }
        }
    }
    // Whatever the socket still holds is handled before the count is read.
    waitFor([&] { return b.server->datagramDrops().total() - dropsBefore; }, sent);
    const uint64_t beats = phone.heartbeatsSent() - beatsBefore;
    waitFor([&] { return phone.answers() - answersBefore; }, beats);
    const uint64_t answered = phone.answers() - answersBefore;
    const uint64_t handled = b.server->datagramDrops().total() - dropsBefore;
    state.counters["offered_per_s"] = rate;
    state.counters["handled_share"] =
        static_cast<double>(handled) / static_cast<double>(std::max<uint64_t>(1, sent));
    state.counters["heartbeats"] = static_cast<double>(beats);
    state.counters["heartbeats_lost"] = static_cast<double>(beats - std::min<uint64_t>(beats, answered));
}
BENCHMARK(BM_StormForgedAtRate)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(30'000)
    ->Arg(60'000)
    ->Arg(120'000)
    ->Arg(200'000);

// ---- latency, one datagram at a time ----

struct Percentiles {
    double p50Us = 0;
    double p99Us = 0;
};
Percentiles serverLatency;
Percentiles bareLatency;

Percentiles percentiles(std::vector<int64_t> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2] / 1000.0, samples[samples.size() * 99 / 100] / 1000.0};
}

template <class Count, class Last>
void measureArrival(benchmark::State& state, Sender& sender, const Count& count, const Last& lastNs,
                    Percentiles& out) {
    std::vector<int64_t> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const uint64_t before = count();
        const int64_t t0 = steadyNanos();
        sender.sendOne();
        if (!waitFor(count, before + 1)) {
            state.SkipWithError("datagram was lost");
            break;
        }
        samples.push_back(lastNs() - t0);
    }
    out = percentiles(std::move(samples));
    state.counters["p50_us"] = out.p50Us;
    state.counters["p99_us"] = out.p99Us;
}

void BM_ServerArrivalToEngine(benchmark::State& state) {
    auto& b = bench();
    Sender sender(b.deviceID, b.secret, b.server->udpPort());
    measureArrival(
        state, sender, [&] { return b.engine->packets.load(std::memory_order_acquire); },
        [&] { return b.engine->lastCallNs.load(std::memory_order_relaxed); }, serverLatency);
}
BENCHMARK(BM_ServerArrivalToEngine)->UseRealTime()->Iterations(20000);

void BM_Baseline_LoopbackArrival(benchmark::State& state) {
    auto& b = bench();
    BareReceiver receiver(CVCrypto::deriveSessionKey(std::string_view(b.secret)));
    Sender sender(b.deviceID, b.secret, portOf(receiver.fd));
    measureArrival(
        state, sender, [&] { return receiver.received.load(std::memory_order_acquire); },
        [&] { return receiver.lastNs.load(std::memory_order_relaxed); }, bareLatency);
}
BENCHMARK(BM_Baseline_LoopbackArrival)->UseRealTime()->Iterations(20000);

}  // namespace

int main(int argc, char** argv) {
    const int status = bench_support::runWithRatios(
        argc, argv,
        {{"forged datagram beside the phone / phone's own frame (<= 1: forged absorbed at least as fast)",
          "BM_StormForged/real_time", "BM_StormPhoneFrames/real_time", 1.0},
         {"server receive path per datagram / bare open", "BM_ServerReceiveMove/real_time",
          "BM_Baseline_BareOpenMove"},
         {"server receive path / own recv + bare open", "BM_ServerReceiveMove/real_time",
          "BM_Baseline_LoopbackRecvOpenMove/real_time"},
         {"own recv + bare open / bare open", "BM_Baseline_LoopbackRecvOpenMove/real_time",
          "BM_Baseline_BareOpenMove"}},
        [] {
            if (forgedCpuNs > 0 && phoneFrameCpuNs > 0) {
                std::printf(
                    "server CPU per datagram: forged %.0f ns, phone's own frame %.0f ns (ratio %.2f)\n",
                    forgedCpuNs, phoneFrameCpuNs, forgedCpuNs / phoneFrameCpuNs);
            }
            if (serverLatency.p50Us <= 0 || bareLatency.p50Us <= 0) return;
            std::printf("latency send→engine call      p50 %.1f us  p99 %.1f us\n", serverLatency.p50Us,
                        serverLatency.p99Us);
            std::printf("latency send→bare recv return p50 %.1f us  p99 %.1f us\n", bareLatency.p50Us,
                        bareLatency.p99Us);
            std::printf(
                "added by the server           p50 %.1f us  p99 %.1f us  (ratio p50 %.2f, p99 %.2f)\n",
                serverLatency.p50Us - bareLatency.p50Us, serverLatency.p99Us - bareLatency.p99Us,
                serverLatency.p50Us / bareLatency.p50Us, serverLatency.p99Us / bareLatency.p99Us);
        });
    return status;
}
