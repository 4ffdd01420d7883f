// The network threads never wait on the disk: with storage that takes two seconds for every write,
// an upload, a download whose file is being staged and a device-store save under way, a phone's
// signed requests and heartbeats are still answered at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/file_io.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_router.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Storage that takes two seconds for every write, until released.
class SlowStorage {
  public:
    void write() {
        std::unique_lock lock(mutex_);
        ++writes_;
        changed_.notify_all();
        changed_.wait_for(lock, 2s, [this] { return released_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits (as a failure guard) until this many writes have begun.
    bool waitForWrites(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return writes_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int writes_ = 0;
    bool released_ = false;
};

// A catalogue whose every look-up stages a copy on the slow storage first.
class StagingCatalogue final : public MacFileService {
  public:
    StagingCatalogue(SlowStorage& storage, std::filesystem::path file)
        : storage_(storage), file_(std::move(file)) {}
    StreamRawFileResult openRawStream(const std::string&, int64_t) override {
        storage_.write();
        return {StreamRawFileResult::file{file_, static_cast<int64_t>(std::filesystem::file_size(file_)),
                                          "text/plain", "notes.txt", std::nullopt}};
    }

  private:
    SlowStorage& storage_;
    std::filesystem::path file_;
};

class NetworkServerDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(catalogueFile) << "catalogued";
        auto services = fakes.services();
        services.macFileService = std::make_shared<StagingCatalogue>(storage, catalogueFile);
        server = NetworkServer::create(services, uploads.path());
        attachHttpEngine(*server, router, fakes.deviceStore);
        ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());
    }

    void TearDown() override {
        storage.release();
        setAtomicRenameHookForTesting(nullptr);
        server->stop();
        for (int i = 0; i < 3; ++i) server->drainQueues();
        server.reset();
        fakes.deviceStore->flush();
    }

    // Every write of the device store and of uploads goes through the slow storage.
    void slowDownStorage() {
        setAtomicRenameHookForTesting([this](const char* from, const char* to) {
            storage.write();
            return ::rename(from, to);
        });
        server->streamTransferHandlers()->setWriteHookForTesting([this] { storage.write(); });
    }

    static double millisecondsSince(Steady::time_point start) {
        return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    }

    TempDir uploads;
    TempDir documents;
    std::filesystem::path catalogueFile = documents.path() / "notes.txt";
    FakeNetworkServices fakes;
    std::shared_ptr<TestRouter> router = std::make_shared<TestRouter>();
    std::shared_ptr<NetworkServer> server;
    SlowStorage storage;
};

TEST_F(NetworkServerDiskTest, StalledWritesHoldUpNeitherSignedRequestsNorHeartbeats) {
    SimulatedPhone phone("phone-1");
    SimulatedPhone other("phone-2");
    ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(other.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(phone.connectUDP(server->udpPort()));
    // The session's first answer waits for its floor; later ones are covered by floors reserved ahead.
    ASSERT_TRUE(phone.sendPacket(CVPacket::heartbeat{0, 0}));
    ASSERT_TRUE(phone.receivePacket(5.0));
    phone.receivePacketsUntilQuiet(0.1);

    slowDownStorage();
    // An upload whose first write is held by the disk, on a connection of its own.
    SimulatedPhone uploader("phone-1");
    uploader.setSecret(phone.secret());
    ASSERT_TRUE(uploader.connect(server->tcpPort()));
    const std::string body(3 << 20, 'u');
    const std::string upload = uploader.buildRequest("POST", "/api/v2/upload?name=big.bin&clip=0", body);
    auto sending = std::async(std::launch::async, [&] { return uploader.send(upload); });
    ASSERT_TRUE(storage.waitForWrites(1));
    // A download whose catalogue is staging its file.
    SimulatedPhone downloader("phone-1");
    downloader.setSecret(phone.secret());
    ASSERT_TRUE(downloader.connect(server->tcpPort()));
    ASSERT_TRUE(downloader.send(downloader.buildRequest("GET", "/api/v2/macfiles/raw?id=notes")));
    ASSERT_TRUE(storage.waitForWrites(2));
    // And a save of the device store held as well.
    auto removing =
        std::async(std::launch::async, [&] { return fakes.deviceStore->removeDevice("phone-2"); });
    ASSERT_TRUE(storage.waitForWrites(3));

    // Both are answered within milliseconds; the guard is loose for loaded machines, but far below
    // the two seconds they would take behind the disk.
    ASSERT_TRUE(phone.connect(server->tcpPort()));
    for (int round = 0; round < 3; ++round) {
        const auto start = Steady::now();
        const auto pong = phone.request("GET", "/api/v2/ping");
        const double pingMs = millisecondsSince(start);
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->status, 200);
        EXPECT_LT(pingMs, 1000.0) << "signed request waited for the disk";

        const auto sent = Steady::now();
        ASSERT_TRUE(phone.sendPacket(CVPacket::heartbeat{static_cast<uint32_t>(round + 1), 0}));
        const auto answer = phone.receivePacket(5.0);
        const double heartbeatMs = millisecondsSince(sent);
        ASSERT_TRUE(answer);
        EXPECT_LT(heartbeatMs, 1000.0) << "heartbeat waited for the disk";
        phone.receivePacketsUntilQuiet(0.05);
        RecordProperty("ping_ms_" + std::to_string(round), std::to_string(pingMs));
        RecordProperty("heartbeat_ms_" + std::to_string(round), std::to_string(heartbeatMs));
    }

    // Released, the disk finishes everything: the download arrives, the upload is stored whole and
    // the removal saved.
    storage.release();
    const auto fetched = downloader.readResponse(30.0);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 200);
    EXPECT_EQ(fetched->body, "catalogued");
    ASSERT_TRUE(sending.get());
    const auto stored = uploader.readResponse(30.0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    EXPECT_EQ(std::filesystem::file_size(uploads.path() / "big.bin"), body.size());
    EXPECT_TRUE(removing.get());
}

}  // namespace
}  // namespace tavlin
