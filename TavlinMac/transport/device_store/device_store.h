#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/serial_queue.h"
#include "kit/crypto.h"
#include "kit/replay_window.h"
#include "kit/request_signature.h"
#include "kit/wire_enums.h"
#include "platform/observer_registry.h"

namespace tavlin {

// One paired device as held in memory and in devices.json.
struct StoredDeviceRecord {
    std::string deviceID;
    std::string secret;  // standard base64 of the 32-byte device secret
    std::string name;
    double boundAt = 0;   // Unix seconds
    double lastSeen = 0;  // Unix seconds
    bool operator==(const StoredDeviceRecord&) const = default;
};

// The one pairing code.
struct PairingTokenRecord {
    std::string token;  // base64url, no padding
    double exp = 0;     // Unix seconds
    bool used = false;
    bool operator==(const PairingTokenRecord&) const = default;

    // Whole seconds until expiry, never negative.
    int64_t remainingSeconds(double now) const;
};

enum class PairingConsumeError { invalidOrExpiredCode, missingDeviceID, persistenceFailed };

// One paired device as listed for the API and the pages.
struct MacPairedDevice {
    std::string id;
    std::string name;
    double boundAt = 0;   // Unix seconds
    double lastSeen = 0;  // Unix seconds
    bool isOnline = false;
    std::optional<CVTransportKind> lastTransport;
    bool operator==(const MacPairedDevice&) const = default;
};

// The trust store of a process: paired devices and their secrets, the pairing code, session keys,
// replay windows, sequence numbers and floors, and the request nonce register.
class DeviceStore {
  public:
    using Path = std::filesystem::path;
    using SessionKey = CVSessionKey;

    static constexpr double onlineWindow = 120;
    static constexpr double lastSeenPersistInterval = 60;
    static constexpr const char* stateDirectoryEnvironmentKey = "CORVANE_V2_STATE";
    static constexpr uint64_t floorReserveStep = 1'000'000;
    static constexpr double nonceLifetime = 330;
    static constexpr std::size_t nonceCapacity = 4096;
    static constexpr std::size_t nonceCutTo = 3840;
    static constexpr std::size_t maxSharedFileSize = 1 << 20;

    // Root of the files shared with the login-window agent.
    static Path sharedRootURL();
    static Path sharedUsersURL() { return sharedRootURL() / "users"; }
    static Path sharedSeqFloorsURL() { return sharedRootURL() / "prelogin_seq_floors.json"; }
    static Path sharedMirrorURL(const Path& usersFolder, uint32_t uid);
    // The user whose mirror the login-window agent reads from this folder of the shared users folder:
    // the folder is named by a user id, is a real folder of that user's, and holds a regular
    // "devices.json" of that user's. None for anything else (an empty folder counts for nobody).
    static std::optional<uint32_t> sharedMirrorOwner(const Path& userFolder);

    struct Options {
        std::optional<Path> stateDirectory;
        std::optional<Path> sharedMirror;
        std::optional<Path> seqFloorsFile;
        std::shared_ptr<Clock> clock;  // the system clock when empty
    };

    // Application mode.
    explicit DeviceStore(Options options = {});

    enum class OwnershipEnforcement { yes, no, automatic };
    // Login-window mode: a read-only store over the per-user mirrors below `usersFolder`.
    static std::unique_ptr<DeviceStore> initForPreLogin(const Path& usersFolder,
                                                        OwnershipEnforcement enforcement,
                                                        std::optional<Path> floorsFile,
                                                        std::shared_ptr<Clock> clock = nullptr);

    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    const Path& stateDirURL() const { return stateDirURL_; }
    const Path& devicesFileURL() const { return devicesFileURL_; }
    const Path& pairFileURL() const { return pairFileURL_; }
    const std::optional<Path>& sharedMirrorURL() const { return sharedMirrorURL_; }
    const std::optional<Path>& preLoginSeqFloorsURL() const { return preLoginSeqFloorsURL_; }
    bool isReadOnly() const { return isReadOnly_; }
    bool enforcePreLoginUIDOwnership() const { return enforcePreLoginUIDOwnership_; }

    // ---- change notification ----
    void setChangeCallback(std::function<void()> callback);
    void fireChangeCallback();
    // Everything a paired device holds open ends with its removal: `removed` runs with the id of
    // every device removed from now on (on the remover's thread, after the removal is saved) until
    // the observer is taken away.
    uint64_t addRemovalObserver(std::function<void(const std::string& deviceID)> removed);
    void removeRemovalObserver(uint64_t id);

    // ---- persistence ----
    bool refreshSharedMirror();
    void flush();
    void schedulePersist();
    bool persist(bool includeMirror, bool forceMirror);

    // ---- pairing ----
    std::optional<PairingTokenRecord> issuePairingToken(double ttl, double now);
    std::optional<PairingTokenRecord> activePairingToken() const;
    std::variant<StoredDeviceRecord, PairingConsumeError> consumePairingToken(
        const std::string& code, const std::string& deviceID, const std::optional<std::string>& deviceName,
        double now);
    // True when the device was paired and is now removed and saved.
    bool removeDevice(const std::string& deviceID);
    std::vector<MacPairedDevice> pairedDevices(double now) const;

    // ---- request authentication ----
    struct AuthResult {
        CVHMACVerificationResult result;
        std::optional<StoredDeviceRecord> device;
    };
    AuthResult authenticateHTTP(const std::string& deviceID, const std::string& timestamp,
                                const std::string& method, const std::string& path,
                                const std::string& signature, const std::optional<std::string>& nonce,
                                const std::optional<std::string>& bodyHash, double now);
    void pruneHTTPNonces(double now);
    std::optional<std::string> serverProof(const std::string& deviceID, const std::string& nonce) const;

    // ---- UDP session state ----
    struct UDPCandidate {
        std::string deviceID;
        SessionKey key;
        bool replayPrecheckPassed = false;
    };
    std::optional<SessionKey> sessionKey(const std::string& deviceID) const;
    std::vector<UDPCandidate> udpCandidates(uint64_t hash, uint64_t seq) const;
    bool commitReplay(const std::string& deviceID, uint64_t seq);
    void markSeen(const std::string& deviceID, std::optional<CVTransportKind> transport, double now);
    struct ServerSequence {
        uint64_t deviceIDHash = 0;
        SessionKey key;
        uint64_t seq = 0;
    };
    // A fresh sequence number for one packet to the device, or none when nothing may be sent to it.
    std::optional<ServerSequence> nextServerSequence(const std::string& deviceID);

    // ---- login-window mode ----
    // Reads the mirrors again when the set of user folders or some mirror's file (inode, size or
    // modification time) changed since the last load; returns at once otherwise, so requests that
    // name unknown devices cannot make the agent parse every mirror.
    void reloadIfReadOnly();
    // How many times the mirrors were read (tests).
    uint64_t mirrorLoadCount() const { return mirrorLoads_.load(); }

    // ---- sequence arithmetic ----
    uint64_t unixMicros() const;
    static uint64_t unixMicros(double unixSeconds);
    static uint64_t reserveAbove(uint64_t value);
    static uint64_t applySequenceParity(uint64_t value, bool agent);

    // The session key of a secret, or none when the secret is not 32 bytes of base64.
    static std::optional<SessionKey> keyForSecret(const std::string& secretBase64);

    // ---- files ----
    static bool writeFileAtomically(const std::string& data, const Path& target, unsigned mode,
                                    bool createParent);
    static std::optional<std::string> readOwnedFile(const Path& file, uint32_t ownerUID, std::size_t limit);
    static std::map<std::string, uint64_t> readSeqFloorsFile(const std::optional<Path>& file);

    struct DecodedDevices {
        std::map<std::string, StoredDeviceRecord> devices;
        std::map<std::string, uint64_t> floors;
        bool complete = true;  // false when the file or some entry could not be decoded
    };
    static std::optional<DecodedDevices> decodeDevicesJSON(const std::string& text);
    static std::string encodeDevicesJSON(const std::map<std::string, StoredDeviceRecord>& devices,
                                         const std::map<std::string, uint64_t>& floors);
    // The contents of pair.json and of a sequence-floors file; none when the text is not one.
    static std::optional<PairingTokenRecord> decodePairJSON(const std::string& text);
    static std::optional<std::map<std::string, uint64_t>> decodeSeqFloorsJSON(const std::string& text);

  private:
    struct UsedNonce {
        double blockedUntil = 0;      // Unix seconds
        double requestTimestamp = 0;  // the request's own timestamp, Unix seconds
        std::string deviceID;
    };

    struct InternalState {
        std::map<std::string, StoredDeviceRecord> devices;
        std::map<uint64_t, std::vector<std::string>> hashIndex;
        std::map<std::string, SessionKey> sessionKeys;
        std::map<std::string, ReplayWindow> replayWindows;
        std::map<std::string, uint64_t> serverSeq;
        std::map<std::string, uint64_t> serverSeqFloor;
        // Floors this process has written to disk; numbers at or above them are never handed out.
        std::map<std::string, uint64_t> durableFloor;
        std::map<std::string, CVTransportKind> lastTransport;
        std::map<std::string, double> lastSeenPersisted;
        // key "deviceID:nonce" -> how long it stays blocked and the request it came with
        std::map<std::string, UsedNonce> usedHTTPNonces;
        // Per device: the newest request timestamp whose nonce was cut from the full register while it
        // could still pass the timestamp check. Requests dated at or before it are refused.
        std::map<std::string, double> nonceLowWater;
        uint64_t persistVersion = 0;
        uint64_t flushedDevicesVersion = 0;
        uint64_t flushedMirrorVersion = 0;
        std::optional<PairingTokenRecord> activePairing;
        // devices.json could not be decoded (whole or in part): keep it aside before replacing it.
        bool devicesFileNeedsPreserving = false;
    };

    struct RollbackSnapshot {
        std::optional<PairingTokenRecord> previousPairing;
        std::optional<StoredDeviceRecord> previousDevice;
        std::optional<SessionKey> previousKey;
        std::optional<ReplayWindow> previousReplay;
        std::optional<uint64_t> previousSeq;
        std::optional<uint64_t> previousFloor;
        std::optional<double> previousLastSeen;
    };

    struct PersistOutcome {
        bool devicesOK = true;
        bool mirrorOK = true;
        bool mirrorInUse = false;  // the mirror's folder exists, so its write counts
    };

    DeviceStore(std::shared_ptr<Clock> clock, bool readOnly);

    void resolveStateDirectory(const Options& options);
    bool loadFromDisk();
    void removeStaleTemporaries() const;
    PersistOutcome persistOnQueue(bool includeMirror, bool forceMirror);
    bool writeDevicesFile(const Path& target, const std::map<std::string, StoredDeviceRecord>& devices,
                          const std::map<std::string, uint64_t>& floors, bool createParent);
    bool preserveCorruptDevicesFile();
    bool writePairFile(const PairingTokenRecord& record);
    std::optional<PairingTokenRecord> readPairFile() const;
    bool persistPreLoginFloors();
    void schedulePreLoginFloorPersist();
    void reloadMirrors();
    // What identifies the mirrors on disk now: every user folder with its mirror's identity.
    std::string mirrorFingerprint() const;
    // Makes the floors reserved so far durable; true when written (or nothing to write).
    bool persistFloorsNow();

    static void rebuildHashIndex(InternalState& s);
    static void rollbackPairing(InternalState& s, const std::string& deviceID, const std::string& newSecret,
                                const std::string& consumedToken, const RollbackSnapshot& snapshot);
    static bool recordHTTPNonce(InternalState& s, const std::string& deviceID, const std::string& key,
                                double now, UsedNonce entry);
    // Makes room in the full register, remembering per device the newest request it had to forget.
    static void evictHTTPNonces(InternalState& s, double now);
    static void dropExpiredNonces(InternalState& s, double now);
    uint64_t startingFloor(uint64_t base, uint64_t nowMicros) const;

    std::shared_ptr<Clock> clock_;
    Path stateDirURL_;
    Path devicesFileURL_;
    Path pairFileURL_;
    std::optional<Path> sharedMirrorURL_;
    std::optional<Path> preLoginSeqFloorsURL_;
    bool isReadOnly_ = false;
    bool enforcePreLoginUIDOwnership_ = false;

    Guarded<InternalState> state_;
    Guarded<std::function<void()>> changeCallback_;
    ObserverRegistry<const std::string&> removalObservers_;
    // The fingerprint of the mirrors as last loaded, and the number of loads.
    Guarded<std::string> loadedMirrors_;
    std::atomic<uint64_t> mirrorLoads_{0};
    // Closures on the persist queue hold this weakly: a store that is gone is not written.
    std::shared_ptr<DeviceStore*> alive_;
    // Declared last so it is destroyed first, while everything its tasks touch still exists.
    std::unique_ptr<SerialQueue> persistQueue_;
};

}  // namespace tavlin
