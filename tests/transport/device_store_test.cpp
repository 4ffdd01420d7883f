#include "TavlinMac/transport/device_store/device_store.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/file_io.h"
#include "kit/crypto.h"
#include "kit/request_signature.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr double kNow = 1'700'000'000.0;

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

class DeviceStoreTest : public ::testing::Test {
  protected:
    void TearDown() override { setAtomicRenameHookForTesting(nullptr); }

    std::unique_ptr<DeviceStore> makeStore(std::optional<fs::path> mirror = std::nullopt,
                                           std::optional<fs::path> floors = std::nullopt) {
        DeviceStore::Options options;
        options.stateDirectory = dir.path() / "state";
        options.sharedMirror = mirror;
        options.seqFloorsFile = floors;
        options.clock = clock;
        return std::make_unique<DeviceStore>(options);
    }

    // Pairs a device and returns its record.
    StoredDeviceRecord pair(DeviceStore& store, const std::string& id, double now = kNow) {
        const auto code = store.issuePairingToken(300, now);
        EXPECT_TRUE(code);
        auto result = store.consumePairingToken(code->token, id, "Phone " + id, now);
        EXPECT_TRUE(std::holds_alternative<StoredDeviceRecord>(result));
        return std::get<StoredDeviceRecord>(result);
    }

    DeviceStore::AuthResult signedRequest(DeviceStore& store, const StoredDeviceRecord& device, double ts,
                                          double now, std::optional<std::string> nonce,
                                          std::optional<std::string> signedNonce = std::nullopt) {
        const std::string timestamp = std::to_string(static_cast<int64_t>(ts));
        const std::string sig =
            CVCrypto::signature(device.deviceID, static_cast<int64_t>(ts), "GET", "/api/v2/status",
                                device.secret, signedNonce ? signedNonce : nonce, std::nullopt);
        return store.authenticateHTTP(device.deviceID, timestamp, "GET", "/api/v2/status", sig, nonce,
                                      std::nullopt, now);
    }

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
};

// ---- pairing ----

TEST_F(DeviceStoreTest, PairingConsumesTheCodeOnce) {
    auto store = makeStore();
    const auto code = store->issuePairingToken(300, kNow);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->token.size(), 32u);
    EXPECT_EQ(store->activePairingToken(), code);
    EXPECT_EQ(code->remainingSeconds(kNow + 0.5), 299);

    // Surrounding white space is trimmed from both the code and the id.
    auto first =
        store->consumePairingToken(" " + code->token + "\n", "  dev-1\n", std::string("   "), kNow + 300);
    ASSERT_TRUE(std::holds_alternative<StoredDeviceRecord>(first));
    const auto& record = std::get<StoredDeviceRecord>(first);
    EXPECT_EQ(record.deviceID, "dev-1");
    EXPECT_EQ(record.name, "iPhone");
    EXPECT_NO_THROW(CVCrypto::secretData(record.secret));
    EXPECT_TRUE(store->activePairingToken()->used);

    auto again = store->consumePairingToken(code->token, "dev-2", std::nullopt, kNow);
    EXPECT_EQ(std::get<PairingConsumeError>(again), PairingConsumeError::invalidOrExpiredCode);
    const auto devices = store->pairedDevices(kNow);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, "dev-1");
}

TEST_F(DeviceStoreTest, PairingRefusals) {
    auto store = makeStore();
    const auto code = store->issuePairingToken(300, kNow);
    struct Case {
        std::string code, id;
        double now;
        PairingConsumeError expected;
    };
    const Case cases[] = {
        {code->token, "", kNow, PairingConsumeError::missingDeviceID},
        {"", " ", kNow, PairingConsumeError::missingDeviceID},
        {"", "dev", kNow, PairingConsumeError::invalidOrExpiredCode},
        {code->token + "x", "dev", kNow, PairingConsumeError::invalidOrExpiredCode},
        {code->token, "dev", kNow + 301, PairingConsumeError::invalidOrExpiredCode},
    };
    for (const auto& c : cases) {
        auto r = store->consumePairingToken(c.code, c.id, std::nullopt, c.now);
        ASSERT_TRUE(std::holds_alternative<PairingConsumeError>(r)) << c.code << "/" << c.id;
        EXPECT_EQ(std::get<PairingConsumeError>(r), c.expected);
    }
    EXPECT_TRUE(store->pairedDevices(kNow).empty());
    EXPECT_FALSE(store->activePairingToken()->used);
}

TEST_F(DeviceStoreTest, RacingConsumesGiveExactlyOneSuccess) {
    auto store = makeStore();
    for (int round = 0; round < 5; ++round) {
        const auto code = store->issuePairingToken(300, kNow);
        std::atomic<int> successes{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                auto r = store->consumePairingToken(
                    code->token, "racer-" + std::to_string(round) + "-" + std::to_string(i), std::nullopt,
                    kNow);
                if (std::holds_alternative<StoredDeviceRecord>(r)) successes++;
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(successes.load(), 1);
    }
    EXPECT_EQ(store->pairedDevices(kNow).size(), 5u);
}

TEST_F(DeviceStoreTest, RepairingReplacesTheSecret) {
    auto store = makeStore();
    const auto old = pair(*store, "dev");
    EXPECT_EQ(signedRequest(*store, old, kNow, kNow, std::nullopt).result, CVHMACVerificationResult::valid());
    const auto fresh = pair(*store, "dev");
    EXPECT_NE(old.secret, fresh.secret);
    EXPECT_EQ(signedRequest(*store, old, kNow, kNow, std::nullopt).result,
              CVHMACVerificationResult::invalidSignature());
    EXPECT_EQ(signedRequest(*store, fresh, kNow, kNow, std::nullopt).result,
              CVHMACVerificationResult::valid());
    EXPECT_EQ(store->pairedDevices(kNow).size(), 1u);
}

TEST_F(DeviceStoreTest, FailedSaveRollsBackAndTheCodeStillWorks) {
    auto store = makeStore();
    const auto code = store->issuePairingToken(300, kNow);
    setAtomicRenameHookForTesting([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    auto failed = store->consumePairingToken(code->token, "dev", std::nullopt, kNow);
    EXPECT_EQ(std::get<PairingConsumeError>(failed), PairingConsumeError::persistenceFailed);
    EXPECT_TRUE(store->pairedDevices(kNow).empty());
    EXPECT_FALSE(store->sessionKey("dev"));
    EXPECT_FALSE(store->activePairingToken()->used);
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(dir.path() / "state")) {
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
    }

    setAtomicRenameHookForTesting(nullptr);
    auto ok = store->consumePairingToken(code->token, "dev", std::nullopt, kNow);
    EXPECT_TRUE(std::holds_alternative<StoredDeviceRecord>(ok));
}

// A crash between the two writes of a pairing must not leave a used code that pairs again after a
// restart: the code is used on disk before the device is, and a failed device save gives it back.
TEST_F(DeviceStoreTest, TheCodeIsUsedOnDiskBeforeTheDeviceIsSaved) {
    auto store = makeStore();
    const auto code = store->issuePairingToken(300, kNow);
    const fs::path pairFile = dir.path() / "state" / "pair.json";
    std::optional<bool> usedWhenDevicesLanded;
    setAtomicRenameHookForTesting([&](const char* from, const char* to) {
        if (fs::path(to).filename() == "devices.json") {
            usedWhenDevicesLanded = json::parse(readTextFile(pairFile))["used"].get<bool>();
            errno = EIO;
            return -1;
        }
        return ::rename(from, to);
    });
    auto failed = store->consumePairingToken(code->token, "dev", std::nullopt, kNow);
    EXPECT_EQ(std::get<PairingConsumeError>(failed), PairingConsumeError::persistenceFailed);
    ASSERT_TRUE(usedWhenDevicesLanded);
    EXPECT_TRUE(*usedWhenDevicesLanded);
    // The failed save handed the code back, on disk too.
    EXPECT_FALSE(json::parse(readTextFile(pairFile))["used"].get<bool>());

    setAtomicRenameHookForTesting(nullptr);
    EXPECT_TRUE(std::holds_alternative<StoredDeviceRecord>(
        store->consumePairingToken(code->token, "dev", std::nullopt, kNow)));
}

TEST_F(DeviceStoreTest, TemporariesLeftByACrashGoAtTheNextStart) {
    makeStore().reset();
    const fs::path state = dir.path() / "state";
    for (const char* name : {"devices.json.tmp.AbC123", "pair.json.tmp.x"}) std::ofstream(state / name) << "{";
    std::ofstream(state / "notes.tmp.1") << "kept";
    fs::create_symlink(state / "notes.tmp.1", state / "devices.json.tmp.link");

    auto store = makeStore();
    EXPECT_FALSE(fs::exists(state / "devices.json.tmp.AbC123"));
    EXPECT_FALSE(fs::exists(state / "pair.json.tmp.x"));
    EXPECT_TRUE(fs::exists(state / "notes.tmp.1"));
    EXPECT_TRUE(fs::is_symlink(state / "devices.json.tmp.link"));
}

TEST_F(DeviceStoreTest, RemovalReportsWhetherItWasSaved) {
    auto store = makeStore();
    pair(*store, "a");
    pair(*store, "b");
    int changes = 0;
    store->setChangeCallback([&] { changes++; });
    EXPECT_FALSE(store->removeDevice("nobody"));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(store->removeDevice("a"));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(json::parse(readTextFile(dir.path() / "state" / "devices.json")).contains("a"));

    setAtomicRenameHookForTesting([](const char*, const char*) { return -1; });
    EXPECT_FALSE(store->removeDevice("b"));
    EXPECT_TRUE(store->pairedDevices(kNow).empty());
}

TEST_F(DeviceStoreTest, ListingOrder) {
    auto store = makeStore();
    pair(*store, "old", kNow - 1000);
    pair(*store, "recent", kNow - 10);
    pair(*store, "newest", kNow - 1);
    const auto list = store->pairedDevices(kNow);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "newest");
    EXPECT_EQ(list[1].id, "recent");
    EXPECT_EQ(list[2].id, "old");
    EXPECT_TRUE(list[0].isOnline);
    EXPECT_FALSE(list[2].isOnline);
}

TEST_F(DeviceStoreTest, UnusedCodeSurvivesARestart) {
    std::string token;
    {
        auto store = makeStore();
        token = store->issuePairingToken(300, kNow)->token;
    }
    auto store = makeStore();
    auto r = store->consumePairingToken(token, "dev", std::nullopt, kNow + 10);
    EXPECT_TRUE(std::holds_alternative<StoredDeviceRecord>(r));
}

// ---- files ----

TEST_F(DeviceStoreTest, FileModesAndFormat) {
    auto store = makeStore();
    const auto device = pair(*store, "dev");
    const fs::path state = dir.path() / "state";
    EXPECT_EQ(modeOf(state), 0700u);
    EXPECT_EQ(modeOf(state / "devices.json"), 0600u);
    EXPECT_EQ(modeOf(state / "pair.json"), 0600u);

    const json devices = json::parse(readTextFile(state / "devices.json"));
    const auto& entry = devices.at("dev");
    EXPECT_EQ(entry.at("secret"), device.secret);
    EXPECT_EQ(entry.at("name"), "Phone dev");
    EXPECT_TRUE(entry.at("server_seq_floor").is_number_unsigned());
    // Sorted keys, no white space.
    const std::string text = readTextFile(state / "devices.json");
    EXPECT_LT(text.find("bound_at"), text.find("last_seen"));
    EXPECT_LT(text.find("name"), text.find("secret"));
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    const json pairFile = json::parse(readTextFile(state / "pair.json"));
    EXPECT_EQ(pairFile.at("used"), true);
}

TEST_F(DeviceStoreTest, FailedRenameLeavesTheOldFileIntact) {
    const fs::path target = dir.path() / "f.json";
    ASSERT_TRUE(DeviceStore::writeFileAtomically("old", target, 0600, false));
    setAtomicRenameHookForTesting([](const char*, const char*) { return -1; });
    EXPECT_FALSE(DeviceStore::writeFileAtomically("new", target, 0600, false));
    EXPECT_EQ(readTextFile(target), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) entries++;
    EXPECT_EQ(entries, 1);

    // A missing parent is made with 0700 for a private file, 0755 otherwise.
    setAtomicRenameHookForTesting(nullptr);
    ASSERT_TRUE(DeviceStore::writeFileAtomically("x", dir.path() / "p" / "a", 0600, true));
    ASSERT_TRUE(DeviceStore::writeFileAtomically("x", dir.path() / "q" / "a", 0644, true));
    EXPECT_EQ(modeOf(dir.path() / "p"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "q"), 0755u);
    EXPECT_EQ(modeOf(dir.path() / "q" / "a"), 0644u);
}

TEST_F(DeviceStoreTest, BoundedReadersRefuseLinksOddFilesAndOversize) {
    const fs::path floors = dir.path() / "floors.json";
    writeTextFile(floors, R"({"a":5,"b":18446744073709551615})");
    EXPECT_EQ(DeviceStore::readSeqFloorsFile(floors),
              (std::map<std::string, uint64_t>{{"a", 5}, {"b", UINT64_MAX}}));

    fs::create_symlink(floors, dir.path() / "link.json");
    EXPECT_TRUE(DeviceStore::readSeqFloorsFile(dir.path() / "link.json").empty());
    fs::create_directory(dir.path() / "dir.json");
    EXPECT_TRUE(DeviceStore::readSeqFloorsFile(dir.path() / "dir.json").empty());
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    EXPECT_TRUE(DeviceStore::readSeqFloorsFile(dir.path() / "fifo.json").empty());
    writeTextFile(dir.path() / "bad.json", R"({"a":-1})");
    EXPECT_TRUE(DeviceStore::readSeqFloorsFile(dir.path() / "bad.json").empty());

    // Exactly 1 MiB is read; one byte more is not.
    std::string big = R"({"a":1})";
    big.resize(DeviceStore::maxSharedFileSize, ' ');
    writeTextFile(dir.path() / "big.json", big);
    EXPECT_EQ(DeviceStore::readSeqFloorsFile(dir.path() / "big.json").size(), 1u);
    big.push_back(' ');
    writeTextFile(dir.path() / "big.json", big);
    EXPECT_TRUE(DeviceStore::readSeqFloorsFile(dir.path() / "big.json").empty());

    EXPECT_TRUE(DeviceStore::readOwnedFile(floors, ::getuid(), 1 << 20));
    EXPECT_FALSE(DeviceStore::readOwnedFile(floors, ::getuid() + 1, 1 << 20));
    EXPECT_FALSE(DeviceStore::readOwnedFile(dir.path() / "link.json", ::getuid(), 1 << 20));
}

TEST_F(DeviceStoreTest, CorruptDevicesFileIsKeptAsideNotReplaced) {
    const fs::path state = dir.path() / "state";
    const fs::path usersDir = dir.path() / "users" / "0";
    fs::create_directories(usersDir);
    writeTextFile(usersDir / "devices.json", R"({"keep":"me"})");
    writeTextFile(state / "devices.json", "{not json");
    auto store = makeStore(usersDir / "devices.json");
    EXPECT_TRUE(store->pairedDevices(kNow).empty());
    // A failed load does not overwrite the mirror with an empty list.
    EXPECT_EQ(readTextFile(usersDir / "devices.json"), R"({"keep":"me"})");

    pair(*store, "dev");
    const fs::path kept = state / ("devices.json.corrupt-" + std::to_string(static_cast<int64_t>(kNow)));
    EXPECT_EQ(readTextFile(kept), "{not json");
    EXPECT_TRUE(json::parse(readTextFile(state / "devices.json")).contains("dev"));
}

TEST_F(DeviceStoreTest, OneBadEntryCostsOnlyThatEntry) {
    const fs::path state = dir.path() / "state";
    const std::string secret = CVCrypto::generateDeviceSecret();
    json doc = {
        {"good", {{"secret", secret}, {"name", "G"}, {"bound_at", kNow}, {"last_seen", kNow}}},
        {"bad", {{"secret", secret}, {"name", "B"}, {"bound_at", kNow}}},
        {"badsecret", {{"secret", "nope"}, {"name", "S"}, {"bound_at", kNow}, {"last_seen", kNow}}},
    };
    writeTextFile(state / "devices.json", doc.dump());
    auto store = makeStore();
    const auto list = store->pairedDevices(kNow);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(store->sessionKey("good"));
    // A secret that is not 32 bytes leaves the device listed but without a key.
    EXPECT_FALSE(store->sessionKey("badsecret"));
    store->flush();
    EXPECT_TRUE(fs::exists(state / ("devices.json.corrupt-" + std::to_string(static_cast<int64_t>(kNow)))));
}

TEST_F(DeviceStoreTest, MirrorIsWrittenAtStartAndOnlyIntoAnExistingFolder) {
    const fs::path mirror = dir.path() / "users" / "501" / "devices.json";
    {
        auto store = makeStore(mirror);
        EXPECT_FALSE(store->refreshSharedMirror());
        EXPECT_FALSE(fs::exists(mirror.parent_path()));
    }
    fs::create_directories(mirror.parent_path());
    auto store = makeStore(mirror);
    EXPECT_EQ(readTextFile(mirror), "{}");
    EXPECT_FALSE(fs::exists(dir.path() / "state" / "devices.json"));
    pair(*store, "dev");
    EXPECT_TRUE(json::parse(readTextFile(mirror)).contains("dev"));
    EXPECT_EQ(store->preLoginSeqFloorsURL(), dir.path() / "prelogin_seq_floors.json");
}

TEST_F(DeviceStoreTest, CustomStateDirectoryHasNoSharedFiles) {
    auto store = makeStore();
    EXPECT_FALSE(store->sharedMirrorURL());
    EXPECT_FALSE(store->preLoginSeqFloorsURL());
}

// ---- request authentication ----

TEST_F(DeviceStoreTest, NonceRegister) {
    auto store = makeStore();
    const auto a = pair(*store, "a");
    const auto b = pair(*store, "b");
    EXPECT_TRUE(signedRequest(*store, a, kNow, kNow, "n1").result.isValid());
    EXPECT_TRUE(signedRequest(*store, b, kNow, kNow, "n1").result.isValid());
    EXPECT_EQ(signedRequest(*store, a, kNow, kNow, "n1").result,
              CVHMACVerificationResult::invalidSignature());
    // Blocked through 330 s after first use, free at 331 s.
    EXPECT_EQ(signedRequest(*store, a, kNow + 300, kNow + 330, "n1").result,
              CVHMACVerificationResult::invalidSignature());
    EXPECT_TRUE(signedRequest(*store, a, kNow + 300, kNow + 331, "n1").result.isValid());
    // A nonce of only spaces is no nonce: the older form is checked and nothing is recorded.
    EXPECT_TRUE(signedRequest(*store, a, kNow, kNow, "   ", "").result.isValid());
    EXPECT_TRUE(signedRequest(*store, a, kNow, kNow, "   ", "").result.isValid());
}

TEST_F(DeviceStoreTest, NonceOutlivesItsRequestsTimestampWindow) {
    auto store = makeStore();
    const auto a = pair(*store, "a");
    // A request dated 300 s ahead passes at once and again 331 s later (skew then 31 s):
    // its nonce must still be remembered then.
    EXPECT_TRUE(signedRequest(*store, a, kNow + 300, kNow, "future").result.isValid());
    store->pruneHTTPNonces(kNow + 331);
    EXPECT_EQ(signedRequest(*store, a, kNow + 300, kNow + 331, "future").result,
              CVHMACVerificationResult::invalidSignature());
    EXPECT_TRUE(signedRequest(*store, a, kNow + 601, kNow + 601, "future").result.isValid());
}

TEST_F(DeviceStoreTest, NonceRegisterCapacityAndRemoval) {
    auto store = makeStore();
    auto a = pair(*store, "a");
    const auto b = pair(*store, "b");
    for (int i = 0; i < 4096; ++i) {
        ASSERT_TRUE(
            signedRequest(*store, a, kNow, kNow + i * 0.01, "n" + std::to_string(i)).result.isValid());
    }
    // The register is full: this one is taken and the oldest 256 are cut.
    EXPECT_TRUE(signedRequest(*store, a, kNow, kNow + 41, "last").result.isValid());
    struct Case {
        const StoredDeviceRecord* device;
        double ts;
        const char* nonce;
        bool accepted;
    };
    const Case cases[] = {
        {&a, kNow, "n0", false},      // cut from the register, still shut out by its timestamp
        {&a, kNow, "n4000", false},   // still in the register
        {&a, kNow, "unseen", false},  // not newer than what was cut
        {&a, kNow + 1, "n0", true},   // a newer request may reuse the nonce
        {&b, kNow, "n0", true},       // the other phone lost nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nonce) + " at " + std::to_string(c.ts - kNow));
        EXPECT_EQ(signedRequest(*store, *c.device, c.ts, kNow + 41, c.nonce).result.isValid(), c.accepted);
    }

    // Removing the device forgets its nonces and its mark.
    EXPECT_TRUE(store->removeDevice("a"));
    a = pair(*store, "a");
    EXPECT_TRUE(signedRequest(*store, a, kNow, kNow + 42, "n4000").result.isValid());
}

TEST_F(DeviceStoreTest, NoSignedRequestIsAcceptedTwiceAfterTheRegisterOverflows) {
    auto store = makeStore();
    const auto a = pair(*store, "a");
    const auto b = pair(*store, "b");
    // 5,000 distinct requests of one phone within 250 s, far more than the register holds.
    struct Sent {
        double ts;
        std::string nonce;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < 5000; ++i) {
        const double now = kNow + i * 0.05;
        sent.push_back({std::floor(now), "r" + std::to_string(i)});
        ASSERT_TRUE(signedRequest(*store, a, sent.back().ts, now, sent.back().nonce).result.isValid()) << i;
    }
    // Every replay comes while its timestamp still passes the check: oldest first (each accepted
    // replay used to push further originals out), then newest first.
    const double later = kNow + 260;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 5000; ++i) {
            const Sent& s = sent[static_cast<size_t>(pass == 0 ? i : 4999 - i)];
            ASSERT_EQ(signedRequest(*store, a, s.ts, later, s.nonce).result,
                      CVHMACVerificationResult::invalidSignature())
                << "replay of " << s.nonce << " accepted";
        }
        store->pruneHTTPNonces(later);
    }
    // Fresh requests are still served, from this phone and from another.
    EXPECT_TRUE(signedRequest(*store, a, later, later, "fresh").result.isValid());
    EXPECT_TRUE(signedRequest(*store, a, later + 1, later + 1, "r0").result.isValid());
    EXPECT_TRUE(signedRequest(*store, b, kNow + 200, later, "r0").result.isValid());
}

TEST_F(DeviceStoreTest, AuthenticationResults) {
    auto store = makeStore();
    const auto a = pair(*store, "a");
    EXPECT_EQ(store->authenticateHTTP("ghost", "1", "GET", "/", "x", std::nullopt, std::nullopt, kNow).result,
              CVHMACVerificationResult::invalidSecret());
    const auto stale = signedRequest(*store, a, kNow - 301, kNow, "s1");
    EXPECT_EQ(stale.result.reason(), std::optional<std::string>("stale ts"));
    EXPECT_FALSE(stale.device);
    const auto ok = signedRequest(*store, a, kNow, kNow + 5, "s2");
    ASSERT_TRUE(ok.device);
    EXPECT_EQ(ok.device->deviceID, "a");
    EXPECT_EQ(store->pairedDevices(kNow + 5)[0].lastSeen, kNow + 5);

    EXPECT_TRUE(store->serverProof("a", "challenge"));
    EXPECT_FALSE(store->serverProof("a", ""));
    EXPECT_FALSE(store->serverProof("ghost", "challenge"));
    EXPECT_TRUE(
        CVCrypto::verifyServerProof("a", "challenge", *store->serverProof("a", "challenge"), a.secret));
}

// ---- UDP session state ----

TEST_F(DeviceStoreTest, CandidatesAndReplayCommit) {
    auto store = makeStore();
    pair(*store, "a");
    const uint64_t hash = CVCrypto::deviceIDHash("a");
    auto c = store->udpCandidates(hash, 100);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].replayPrecheckPassed);
    EXPECT_TRUE(store->udpCandidates(hash + 1, 100).empty());

    EXPECT_TRUE(store->commitReplay("a", 100));
    EXPECT_FALSE(store->commitReplay("a", 100));
    EXPECT_FALSE(store->udpCandidates(hash, 100)[0].replayPrecheckPassed);
    EXPECT_FALSE(store->udpCandidates(hash, 36)[0].replayPrecheckPassed);
    EXPECT_TRUE(store->udpCandidates(hash, 37)[0].replayPrecheckPassed);
    EXPECT_FALSE(store->commitReplay("ghost", 1));
}

TEST_F(DeviceStoreTest, SeenCallbacks) {
    auto store = makeStore();
    pair(*store, "a", kNow);
    int changes = 0;
    store->setChangeCallback([&] { changes++; });
    store->markSeen("a", CVTransportKind::lan, kNow + 1);  // first transport
    EXPECT_EQ(changes, 1);
    store->markSeen("a", CVTransportKind::lan, kNow + 2);
    store->markSeen("a", std::nullopt, kNow + 3);
    EXPECT_EQ(changes, 1);
    store->markSeen("a", CVTransportKind::usb, kNow + 4);  // new transport
    EXPECT_EQ(changes, 2);
    store->markSeen("a", std::nullopt, kNow + 4 + 120);  // back after two minutes
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(store->pairedDevices(kNow + 125)[0].lastTransport, CVTransportKind::usb);
}

TEST_F(DeviceStoreTest, SequenceNumbersAreEvenRisingAndSurviveRestarts) {
    std::set<uint64_t> used;
    uint64_t last = 0;
    for (int run = 0; run < 3; ++run) {
        auto store = makeStore();
        if (run == 0) pair(*store, "a");
        for (int i = 0; i < 5; ++i) {
            const auto s = store->nextServerSequence("a");
            ASSERT_TRUE(s);
            EXPECT_EQ(s->seq % 2, 0u);
            EXPECT_GT(s->seq, last);
            EXPECT_EQ(s->deviceIDHash, CVCrypto::deviceIDHash("a"));
            EXPECT_TRUE(used.insert(s->seq).second);
            last = s->seq;
        }
        // The clock stands still: only the floors keep the next run above this one.
    }
    EXPECT_FALSE(makeStore()->nextServerSequence("ghost"));
}

TEST_F(DeviceStoreTest, KilledProcessNeverHasItsNumbersReused) {
    {
        auto store = makeStore();
        pair(*store, "a");
    }
    // The clock stands still, so only the floors on disk keep a restart above the numbers
    // already used. The child kills itself right after a number that reserved a new floor:
    // the first one after a start, and the one 500,000 numbers later.
    uint64_t previous = 0;
    for (const uint64_t killAfter : {uint64_t{1}, uint64_t{500'001}}) {
        SCOPED_TRACE(killAfter);
        void* mem =
            ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        auto* highest = static_cast<volatile uint64_t*>(mem);
        *highest = 0;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto store = makeStore();
            for (uint64_t i = 1;; ++i) {
                const auto s = store->nextServerSequence("a");
                if (!s) ::_exit(2);
                *highest = s->seq;
                if (i == killAfter) ::kill(::getpid(), SIGKILL);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const uint64_t used = *highest;
        ::munmap(mem, sizeof(uint64_t));
        EXPECT_GT(used, previous);

        auto store = makeStore();
        const auto next = store->nextServerSequence("a");
        ASSERT_TRUE(next);
        EXPECT_GT(next->seq, used);
        previous = next->seq;
    }
}

// Holds every rename of the store's atomic writer, and so every file it writes, until released.
class StalledWrites {
  public:
    StalledWrites() {
        setAtomicRenameHookForTesting([this](const char* from, const char* to) {
            std::unique_lock lock(mutex_);
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            lock.unlock();
            return ::rename(from, to);
        });
    }
    ~StalledWrites() {
        release();
        setAtomicRenameHookForTesting(nullptr);
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits (as a failure guard) until a write is being held.
    bool waitUntilHolding() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

TEST_F(DeviceStoreTest, FloorsAreReservedAheadSoSendersDoNotWaitForTheDisk) {
    auto store = makeStore();
    pair(*store, "a");
    const fs::path devices = dir.path() / "state" / "devices.json";
    const auto floorOnDisk = [&] {
        return json::parse(readTextFile(devices))["a"]["server_seq_floor"].get<uint64_t>();
    };
    // The first number of a session waits until a floor above it is on disk.
    const auto first = store->nextServerSequence("a");
    ASSERT_TRUE(first);
    const uint64_t durable = floorOnDisk();
    ASSERT_GT(durable, first->seq);
    const uint64_t belowDurable = (durable - first->seq) / 2 - 1;

    // From here on the disk does not finish a single write until released. Every number below the
    // floor already on disk still comes at once; the next floor is reserved on the way.
    StalledWrites stall;
    auto quick = std::async(std::launch::async, [&] {
        uint64_t last = first->seq;
        for (uint64_t i = 0; i < belowDurable; ++i) {
            const auto next = store->nextServerSequence("a");
            if (!next || next->seq <= last) return uint64_t{0};
            last = next->seq;
        }
        return last;
    });
    if (quick.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        stall.release();
        FAIL() << "a number below the durable floor waited for the disk";
    }
    const uint64_t last = quick.get();
    ASSERT_NE(last, 0u);
    EXPECT_LT(last, durable);
    EXPECT_TRUE(stall.waitUntilHolding()) << "no floor was reserved ahead";

    // The number at the durable floor is not handed out before the next floor is on disk.
    std::atomic<bool> returned{false};
    auto atFloor = std::async(std::launch::async, [&] {
        auto next = store->nextServerSequence("a");
        returned = true;
        return next;
    });
    EXPECT_FALSE(returned.load());
    stall.release();
    const auto next = atFloor.get();
    ASSERT_TRUE(next);
    EXPECT_GE(next->seq, durable);
    EXPECT_GT(floorOnDisk(), next->seq);
}

TEST_F(DeviceStoreTest, FloorsAheadOfTheClockAreHonoured) {
    const fs::path state = dir.path() / "state";
    const std::string secret = CVCrypto::generateDeviceSecret();
    const uint64_t now = DeviceStore::unixMicros(kNow);
    json doc = {{"a",
                 {{"secret", secret},
                  {"name", "A"},
                  {"bound_at", kNow},
                  {"last_seen", kNow},
                  {"server_seq_floor", now + 5'000'001}}}};
    writeTextFile(state / "devices.json", doc.dump());
    auto store = makeStore();
    EXPECT_EQ(store->nextServerSequence("a")->seq, now + 6'000'002);
}

TEST(DeviceStoreArithmetic, SequenceRules) {
    EXPECT_EQ(DeviceStore::applySequenceParity(0, false), 2u);
    EXPECT_EQ(DeviceStore::applySequenceParity(1, false), 2u);
    EXPECT_EQ(DeviceStore::applySequenceParity(7, false), 8u);
    EXPECT_EQ(DeviceStore::applySequenceParity(8, false), 8u);
    EXPECT_EQ(DeviceStore::applySequenceParity(UINT64_MAX, false), UINT64_MAX - 1);
    EXPECT_EQ(DeviceStore::applySequenceParity(8, true), 9u);
    EXPECT_EQ(DeviceStore::reserveAbove(5), 1'000'005u);
    EXPECT_EQ(DeviceStore::reserveAbove(UINT64_MAX - 1'000'000), UINT64_MAX);
    EXPECT_EQ(DeviceStore::unixMicros(0), 1u);
    EXPECT_EQ(DeviceStore::unixMicros(std::nan("")), 1u);
    EXPECT_EQ(DeviceStore::unixMicros(1.5), 1'500'000u);
    EXPECT_EQ(DeviceStore::unixMicros(1e300), 18446744073709551616.0 - 999424.0);
    EXPECT_EQ((PairingTokenRecord{"t", 1e300, false}.remainingSeconds(0)), INT64_MAX);
    EXPECT_EQ((PairingTokenRecord{"t", 10, false}.remainingSeconds(20)), 0);
}

// ---- login-window mode ----

class PreLoginStoreTest : public DeviceStoreTest {
  protected:
    fs::path users() { return dir.path() / "shared" / "users"; }

    void writeMirror(const std::string& folder, uid_t owner, const json& devices) {
        const fs::path f = users() / folder / "devices.json";
        writeTextFile(f, devices.dump());
        ASSERT_EQ(::chown(f.parent_path().c_str(), owner, 0), 0);
        ASSERT_EQ(::chown(f.c_str(), owner, 0), 0);
    }

    static json entry(const std::string& secret, double boundAt,
                      std::optional<uint64_t> floor = std::nullopt) {
        json e = {{"secret", secret}, {"name", "P"}, {"bound_at", boundAt}, {"last_seen", boundAt}};
        if (floor) e["server_seq_floor"] = *floor;
        return e;
    }

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "changing file owners needs root";
    }
};

TEST_F(PreLoginStoreTest, OwnershipIsEnforcedByFolderName) {
    const std::string s1 = CVCrypto::generateDeviceSecret();
    writeMirror("501", 501, {{"ok", entry(s1, 1)}});
    writeMirror("0502", 502, {{"zero-padded", entry(s1, 1)}});
    writeMirror("503", 504, {{"foreign", entry(s1, 1)}});
    writeMirror("+505", 505, {{"signed", entry(s1, 1)}});
    writeMirror("4294967296", 0, {{"too-big", entry(s1, 1)}});
    fs::create_directory_symlink(users() / "501", users() / "506");

    auto enforced =
        DeviceStore::initForPreLogin(users(), DeviceStore::OwnershipEnforcement::yes, std::nullopt, clock);
    std::set<std::string> ids;
    for (const auto& d : enforced->pairedDevices(kNow)) ids.insert(d.id);
    EXPECT_EQ(ids, (std::set<std::string>{"ok", "zero-padded"}));
    EXPECT_TRUE(enforced->isReadOnly());
    EXPECT_EQ(enforced->preLoginSeqFloorsURL(), dir.path() / "shared" / "prelogin_seq_floors.json");

    auto relaxed =
        DeviceStore::initForPreLogin(users(), DeviceStore::OwnershipEnforcement::no, std::nullopt, clock);
    ids.clear();
    for (const auto& d : relaxed->pairedDevices(kNow)) ids.insert(d.id);
    EXPECT_EQ(ids, (std::set<std::string>{"ok", "zero-padded", "foreign"}));

    // A mirror that is itself a link is not read.
    fs::remove(users() / "501" / "devices.json");
    fs::create_symlink(users() / "0502" / "devices.json", users() / "501" / "devices.json");
    ::lchown((users() / "501" / "devices.json").c_str(), 501, 0);
    relaxed->reloadIfReadOnly();
    EXPECT_FALSE(relaxed->sessionKey("ok"));
}

TEST_F(PreLoginStoreTest, MergeKeepsTheLaterBindingAndTheLargerFloor) {
    const std::string older = CVCrypto::generateDeviceSecret();
    const std::string newer = CVCrypto::generateDeviceSecret();
    writeMirror("501", 501, {{"d", entry(newer, 20, 100)}});
    writeMirror("502", 502, {{"d", entry(older, 10, 9'000'000'000'000'000ULL)}});
    auto store =
        DeviceStore::initForPreLogin(users(), DeviceStore::OwnershipEnforcement::yes, std::nullopt, clock);
    const auto key = store->sessionKey("d");
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, CVCrypto::deriveSessionKey(newer));
    const auto s = store->nextServerSequence("d");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->seq % 2, 1u);
    EXPECT_GT(s->seq, 9'000'000'000'000'000ULL);
    EXPECT_EQ(s->seq, (9'000'000'000'000'000ULL + 1'000'000) | 1);
    // The agent never writes device files or codes.
    EXPECT_FALSE(store->issuePairingToken(300, kNow));
    EXPECT_FALSE(store->removeDevice("d"));
    EXPECT_FALSE(store->persist(true, true));
    // Its floors reach the floors file, which the application reads.
    const json floors = json::parse(readTextFile(dir.path() / "shared" / "prelogin_seq_floors.json"));
    EXPECT_GT(floors.at("d").get<uint64_t>(), s->seq);
    EXPECT_EQ(modeOf(dir.path() / "shared" / "prelogin_seq_floors.json"), 0644u);
}

TEST_F(PreLoginStoreTest, ReplayWindowsSurviveReloadOnlyWithTheSameSecret) {
    const std::string s1 = CVCrypto::generateDeviceSecret();
    writeMirror("501", 501, {{"same", entry(s1, 1)}, {"changed", entry(s1, 1)}});
    auto store =
        DeviceStore::initForPreLogin(users(), DeviceStore::OwnershipEnforcement::yes, std::nullopt, clock);
    EXPECT_TRUE(store->commitReplay("same", 10));
    EXPECT_TRUE(store->commitReplay("changed", 10));
    const auto before = store->nextServerSequence("same")->seq;

    writeMirror("501", 501,
                {{"same", entry(s1, 1)}, {"changed", entry(CVCrypto::generateDeviceSecret(), 2)}});
    store->reloadIfReadOnly();
    EXPECT_FALSE(store->commitReplay("same", 10));
    EXPECT_TRUE(store->commitReplay("changed", 10));
    // A running sequence continues.
    EXPECT_EQ(store->nextServerSequence("same")->seq, before + 2);
}

TEST_F(PreLoginStoreTest, AgentAndApplicationNumbersNeverMeet) {
    // The application pairs and sends; its mirror carries its floor.
    const fs::path mirror = users() / "0" / "devices.json";
    fs::create_directories(mirror.parent_path());
    auto app = makeStore(mirror, dir.path() / "shared" / "prelogin_seq_floors.json");
    pair(*app, "d");
    const auto appSeq = app->nextServerSequence("d")->seq;
    app->flush();
    ASSERT_TRUE(app->refreshSharedMirror());

    auto agent =
        DeviceStore::initForPreLogin(users(), DeviceStore::OwnershipEnforcement::yes, std::nullopt, clock);
    const auto agentSeq = agent->nextServerSequence("d")->seq;
    EXPECT_EQ(agentSeq % 2, 1u);
    EXPECT_GT(agentSeq, appSeq);
    agent->flush();

    // A restarted application starts above the agent's floors too.
    app.reset();
    auto app2 = makeStore(mirror, dir.path() / "shared" / "prelogin_seq_floors.json");
    EXPECT_GT(app2->nextServerSequence("d")->seq, agentSeq);
}

// A user's own program cannot look into another user's closed folder, so such a folder counts there
// (the agent and the root scripts, which see into it, judge the mirror itself); with root's reach an
// empty folder left by an install cut short counts for nobody.
TEST(DeviceStoreSharedMirror, AnotherUsersClosedFolderCountsForAProgramThatCannotLookIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    const fs::path users = dir.path() / "users";
    const auto folder = [&](uid_t uid, bool mirror) {
        const fs::path at = users / std::to_string(uid);
        fs::create_directories(at);
        if (mirror) {
            writeTextFile(at / "devices.json", "{}");
            ASSERT_EQ(::chown((at / "devices.json").c_str(), uid, uid), 0);
        }
        ASSERT_EQ(::chown(at.c_str(), uid, uid), 0);
        ASSERT_EQ(::chmod(at.c_str(), 0700), 0);
    };
    folder(4243, true);
    folder(4244, false);
    ASSERT_EQ(::chmod(users.c_str(), 0755), 0);

    EXPECT_EQ(DeviceStore::sharedMirrorOwner(users / "4243"), 4243u);
    EXPECT_EQ(DeviceStore::sharedMirrorOwner(users / "4244"), std::nullopt);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(4242, 4242, 4242) != 0 ||
            ::setresuid(4242, 4242, 4242) != 0)
            ::_exit(2);
        const bool both = DeviceStore::sharedMirrorOwner(users / "4243") == 4243u &&
                          DeviceStore::sharedMirrorOwner(users / "4244") == 4244u;
        ::_exit(both ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavlin
