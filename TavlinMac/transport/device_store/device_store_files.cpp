// The device store's files: where they live, how they are read and written, loading at start
// and persisting.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "TavlinMac/transport/device_store/device_store.h"
#include "base/file_io.h"
#include "base/logger.h"
#include "kit/track_config.h"
#include "platform/paths.h"

namespace tavlin {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const Logger& log() {
    static const Logger& logger = logFor("devicestore");
    return logger;
}

// More than any number of paired phones fills; a larger devices.json or pair.json is not read.
constexpr std::size_t maxStateFileSize = 16 << 20;

void tightenFilePermissions(const fs::path& file) {
    if (::chmod(file.c_str(), 0600) != 0) {
        // A missing file has nothing to tighten.
    }
}

}  // namespace

// ---- locations ----

DeviceStore::Path DeviceStore::sharedRootURL() {
    return platform::sharedApplicationSupportDirectory() / "CorvanePro";
}

DeviceStore::Path DeviceStore::sharedMirrorURL(const Path& usersFolder, uint32_t uid) {
    return usersFolder / std::to_string(uid) / "devices.json";
}

void DeviceStore::resolveStateDirectory(const Options& options) {
    bool custom = false;
    if (options.stateDirectory) {
        stateDirURL_ = *options.stateDirectory;
        custom = true;
    } else if (const char* env = std::getenv(stateDirectoryEnvironmentKey); env != nullptr && *env != '\0') {
        stateDirURL_ = env;
        custom = true;
    } else {
        stateDirURL_ = platform::applicationSupportDirectory() / "CorvanePro";
    }
    devicesFileURL_ = stateDirURL_ / "devices.json";
    pairFileURL_ = stateDirURL_ / "pair.json";

    if (options.sharedMirror) {
        sharedMirrorURL_ = *options.sharedMirror;
    } else if (!custom) {
        sharedMirrorURL_ = sharedMirrorURL(sharedUsersURL(), static_cast<uint32_t>(::getuid()));
    }

    if (options.seqFloorsFile) {
        preLoginSeqFloorsURL_ = *options.seqFloorsFile;
    } else if (!custom) {
        preLoginSeqFloorsURL_ = sharedSeqFloorsURL();
    } else if (sharedMirrorURL_) {
        const Path grandparent = sharedMirrorURL_->parent_path().parent_path();
        if (grandparent.filename() == "users") {
            preLoginSeqFloorsURL_ = grandparent.parent_path() / "prelogin_seq_floors.json";
        }
    }

    std::error_code ec;
    fs::create_directories(stateDirURL_, ec);
    ::chmod(stateDirURL_.c_str(), 0700);
}

// ---- sequence arithmetic ----

uint64_t DeviceStore::unixMicros(double unixSeconds) {
    const double micros = unixSeconds * 1e6;
    if (!(micros >= 1) || !std::isfinite(micros)) return 1;
    // 2^64 - 1,000,000 rounded to the nearest double.
    constexpr double cap = 18446744073709551616.0 - 1e6;
    if (micros >= cap) return static_cast<uint64_t>(cap);
    return static_cast<uint64_t>(micros);
}

uint64_t DeviceStore::unixMicros() const {
    return unixMicros(clock_->now());
}

uint64_t DeviceStore::reserveAbove(uint64_t value) {
    if (value >= UINT64_MAX - floorReserveStep + 1) return UINT64_MAX;
    return value + floorReserveStep;
}

uint64_t DeviceStore::applySequenceParity(uint64_t value, bool agent) {
    if (agent) return value | 1;
    if (value < 2) return 2;
    if (value == UINT64_MAX) return UINT64_MAX - 1;
    return (value % 2 == 0) ? value : value + 1;
}

uint64_t DeviceStore::startingFloor(uint64_t base, uint64_t nowMicros) const {
    const uint64_t reserved = reserveAbove(base);
    const uint64_t floor = (base != 0 && nowMicros < reserved) ? reserved : nowMicros;
    return applySequenceParity(floor, false);
}

// ---- the atomic writer and the readers ----

bool DeviceStore::writeFileAtomically(const std::string& data, const Path& target, unsigned mode,
                                      bool createParent) {
    const Path folder = target.parent_path();
    if (createParent && !folder.empty()) {
        std::error_code ec;
        if (!fs::exists(folder, ec)) {
            fs::create_directories(folder, ec);
            ::chmod(folder.c_str(), mode == 0600 ? 0700 : 0755);
        }
    }
    return !tavlin::writeFileAtomically(target, data, static_cast<mode_t>(mode));
}

std::optional<std::string> DeviceStore::readOwnedFile(const Path& file, uint32_t ownerUID,
                                                      std::size_t limit) {
    FileReadResult read = readWholeFile(file, limit, {.followLinks = false, .owner = static_cast<uid_t>(ownerUID)});
    if (!read) return std::nullopt;
    return std::move(read.data);
}

std::map<std::string, uint64_t> DeviceStore::readSeqFloorsFile(const std::optional<Path>& file) {
    if (!file) return {};
    const FileReadResult text = readWholeFile(*file, maxSharedFileSize, {.followLinks = false, .owner = std::nullopt});
    if (!text) return {};
    return decodeSeqFloorsJSON(text.data).value_or(std::map<std::string, uint64_t>{});
}

std::optional<DeviceStore::DecodedDevices> DeviceStore::decodeDevicesJSON(const std::string& text) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    DecodedDevices out;
    for (const auto& [id, entry] : doc.items()) {
        // One bad entry costs only that entry.
        if (!entry.is_object()) {
            out.complete = false;
            continue;
        }
        const auto secret = entry.find("secret");
        const auto name = entry.find("name");
        const auto boundAt = entry.find("bound_at");
        const auto lastSeen = entry.find("last_seen");
        const auto floor = entry.find("server_seq_floor");
        const bool ok = secret != entry.end() && secret->is_string() && name != entry.end() &&
                        name->is_string() && boundAt != entry.end() && boundAt->is_number() &&
                        lastSeen != entry.end() && lastSeen->is_number() &&
                        (floor == entry.end() || floor->is_null() || floor->is_number_unsigned());
        if (!ok) {
            out.complete = false;
            continue;
        }
        StoredDeviceRecord record{id, secret->get<std::string>(), name->get<std::string>(),
                                  boundAt->get<double>(), lastSeen->get<double>()};
        out.devices.emplace(id, std::move(record));
        if (floor != entry.end() && floor->is_number_unsigned()) out.floors[id] = floor->get<uint64_t>();
    }
    return out;
}

std::optional<std::map<std::string, uint64_t>> DeviceStore::decodeSeqFloorsJSON(const std::string& text) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    std::map<std::string, uint64_t> floors;
    for (const auto& [id, value] : doc.items()) {
        if (!value.is_number_unsigned()) return std::nullopt;
        floors[id] = value.get<uint64_t>();
    }
    return floors;
}

std::string DeviceStore::encodeDevicesJSON(const std::map<std::string, StoredDeviceRecord>& devices,
                                           const std::map<std::string, uint64_t>& floors) {
    json doc = json::object();  // std::map underneath: keys come out sorted
    for (const auto& [id, record] : devices) {
        json entry = {
            {"bound_at", record.boundAt},
            {"last_seen", record.lastSeen},
            {"name", record.name},
            {"secret", record.secret},
        };
        if (auto it = floors.find(id); it != floors.end()) entry["server_seq_floor"] = it->second;
        doc[id] = std::move(entry);
    }
    // Invalid UTF-8 in a name is replaced rather than failing the whole save.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool DeviceStore::writeDevicesFile(const Path& target,
                                   const std::map<std::string, StoredDeviceRecord>& devices,
                                   const std::map<std::string, uint64_t>& floors, bool createParent) {
    for (const auto& [id, record] : devices) {
        if (!std::isfinite(record.boundAt) || !std::isfinite(record.lastSeen)) return false;
    }
    return writeFileAtomically(encodeDevicesJSON(devices, floors), target, 0600, createParent);
}

bool DeviceStore::preserveCorruptDevicesFile() {
    const bool needed = state_.withLock([](const InternalState& s) { return s.devicesFileNeedsPreserving; });
    if (!needed) return true;
    std::error_code ec;
    if (fs::exists(devicesFileURL_, ec)) {
        const auto seconds = static_cast<int64_t>(std::floor(clock_->now()));
        Path kept = devicesFileURL_;
        kept += ".corrupt-" + std::to_string(seconds);
        if (::rename(devicesFileURL_.c_str(), kept.c_str()) != 0) {
            log().error("devices.json could not be decoded and could not be set aside; not replacing it");
            return false;
        }
        syncFolder(devicesFileURL_.parent_path());
        log().error("devices.json could not be fully decoded; kept as " + kept.filename().string());
    }
    state_.withLock([](InternalState& s) { s.devicesFileNeedsPreserving = false; });
    return true;
}

bool DeviceStore::writePairFile(const PairingTokenRecord& record) {
    if (!std::isfinite(record.exp)) return false;
    const json doc = {{"exp", record.exp}, {"token", record.token}, {"used", record.used}};
    return writeFileAtomically(doc.dump(), pairFileURL_, 0600, true);
}

std::optional<PairingTokenRecord> DeviceStore::readPairFile() const {
    const FileReadResult text = readWholeFile(pairFileURL_, maxStateFileSize);
    if (!text) return std::nullopt;
    return decodePairJSON(text.data);
}

std::optional<PairingTokenRecord> DeviceStore::decodePairJSON(const std::string& text) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto exp = doc.find("exp");
    const auto token = doc.find("token");
    const auto used = doc.find("used");
    if (exp == doc.end() || !exp->is_number() || token == doc.end() || !token->is_string() ||
        used == doc.end() || !used->is_boolean()) {
        return std::nullopt;
    }
    return PairingTokenRecord{token->get<std::string>(), exp->get<double>(), used->get<bool>()};
}

// ---- loading and persisting ----

// Temporaries of an atomic write that a crash interrupted; only this process writes these names.
void DeviceStore::removeStaleTemporaries() const {
    for (const Path& target : {devicesFileURL_, pairFileURL_}) {
        const std::string prefix = target.filename().string() + ".tmp.";
        std::error_code ec;
        for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(prefix) || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

bool DeviceStore::loadFromDisk() {
    tightenFilePermissions(devicesFileURL_);
    tightenFilePermissions(pairFileURL_);
    if (!isReadOnly_) removeStaleTemporaries();

    DecodedDevices decoded;
    bool loadFailed = false;
    const FileReadResult text = readWholeFile(devicesFileURL_, maxStateFileSize);
    if (text) {
        if (auto d = decodeDevicesJSON(text.data)) {
            decoded = std::move(*d);
        } else {
            loadFailed = true;
        }
    } else if (text.failure != FileReadFailure::missing) {
        loadFailed = true;
    }
    if (loadFailed) log().error("devices.json could not be read or decoded; starting without its devices");

    const auto sharedFloors = readSeqFloorsFile(preLoginSeqFloorsURL_);
    const auto pairing = readPairFile();
    const uint64_t now = unixMicros();

    const bool bumped = state_.withLock([&](InternalState& s) {
        s.devices = decoded.devices;
        s.activePairing = pairing;
        s.sessionKeys.clear();
        s.replayWindows.clear();
        s.serverSeq.clear();
        s.serverSeqFloor.clear();
        s.devicesFileNeedsPreserving = loadFailed || !decoded.complete;
        for (const auto& [id, record] : s.devices) {
            if (auto key = DeviceStore::keyForSecret(record.secret)) s.sessionKeys.emplace(id, *key);
            s.replayWindows[id] = ReplayWindow{};
            s.lastSeenPersisted[id] = record.lastSeen;
            uint64_t base = 0;
            if (auto it = decoded.floors.find(id); it != decoded.floors.end()) base = it->second;
            if (auto it = sharedFloors.find(id); it != sharedFloors.end()) base = std::max(base, it->second);
            s.serverSeqFloor[id] = startingFloor(base, now);
        }
        rebuildHashIndex(s);
        if (!s.devices.empty()) {
            s.persistVersion += 1;
            return true;
        }
        return false;
    });
    if (bumped) schedulePersist();
    return !loadFailed;
}

void DeviceStore::schedulePersist() {
    if (isReadOnly_) return;
    std::weak_ptr<DeviceStore*> weak = alive_;
    persistQueue_->async([weak] {
        if (auto self = weak.lock()) (*self)->persistOnQueue(false, false);
    });
}

bool DeviceStore::persist(bool includeMirror, bool forceMirror) {
    if (isReadOnly_) return false;
    const PersistOutcome out =
        persistQueue_->syncResult([&] { return persistOnQueue(includeMirror, forceMirror); });
    return forceMirror ? (out.devicesOK && out.mirrorOK) : out.devicesOK;
}

DeviceStore::PersistOutcome DeviceStore::persistOnQueue(bool includeMirror, bool forceMirror) {
    PersistOutcome out;
    if (isReadOnly_) {
        out.devicesOK = false;
        return out;
    }
    std::map<std::string, StoredDeviceRecord> devices;
    std::map<std::string, uint64_t> floors;
    uint64_t version = 0;
    bool needDevices = false;
    bool needMirror = false;
    state_.withLock([&](const InternalState& s) {
        devices = s.devices;
        floors = s.serverSeqFloor;
        version = s.persistVersion;
        needDevices = s.flushedDevicesVersion < version;
        needMirror = includeMirror && sharedMirrorURL_ && (forceMirror || s.flushedMirrorVersion < version);
    });

    if (needDevices) {
        out.devicesOK =
            preserveCorruptDevicesFile() && writeDevicesFile(devicesFileURL_, devices, floors, true);
        if (out.devicesOK) {
            state_.withLock([&](InternalState& s) {
                s.flushedDevicesVersion = std::max(s.flushedDevicesVersion, version);
                for (const auto& [id, floor] : floors) {
                    auto& durable = s.durableFloor[id];
                    durable = std::max(durable, floor);
                }
            });
        }
    }

    if (sharedMirrorURL_) {
        struct stat st {};
        const Path folder = sharedMirrorURL_->parent_path();
        out.mirrorInUse = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (needMirror) {
        const Path folder = sharedMirrorURL_->parent_path();
        if (!out.mirrorInUse || ::access(folder.c_str(), W_OK) != 0) {
            out.mirrorOK = false;
        } else {
            out.mirrorOK = writeDevicesFile(*sharedMirrorURL_, devices, floors, false);
            if (out.mirrorOK) {
                state_.withLock([&](InternalState& s) {
                    s.flushedMirrorVersion = std::max(s.flushedMirrorVersion, version);
                });
            }
        }
    }
    return out;
}

bool DeviceStore::refreshSharedMirror() {
    if (isReadOnly_ || !sharedMirrorURL_) return false;
    return persist(true, true);
}

void DeviceStore::flush() {
    if (isReadOnly_) {
        if (preLoginSeqFloorsURL_) persistQueue_->sync([this] { persistPreLoginFloors(); });
        return;
    }
    persistQueue_->sync([this] { persistOnQueue(false, false); });
}

bool DeviceStore::persistFloorsNow() {
    if (isReadOnly_) {
        if (!preLoginSeqFloorsURL_) return true;
        return persistQueue_->syncResult([this] { return persistPreLoginFloors(); });
    }
    return persistQueue_->syncResult([this] { return persistOnQueue(false, false).devicesOK; });
}

// ---- construction ----

DeviceStore::DeviceStore(std::shared_ptr<Clock> clock, bool readOnly)
    : clock_(clock ? std::move(clock) : Clock::system()),
      isReadOnly_(readOnly),
      alive_(std::make_shared<DeviceStore*>(this)),
      persistQueue_(
          std::make_unique<SerialQueue>(TLTrackConfig::current().macBundleID + ".devicestore.persist")) {}

DeviceStore::DeviceStore(Options options) : DeviceStore(options.clock, false) {
    resolveStateDirectory(options);
    const bool loaded = loadFromDisk();
    // After a failed load the mirror would be overwritten with nothing; leave it for the next save.
    if (loaded) refreshSharedMirror();
}

DeviceStore::~DeviceStore() {
    alive_.reset();
    persistQueue_.reset();
}

void DeviceStore::setChangeCallback(std::function<void()> callback) {
    changeCallback_.withLock([&](auto& cb) { cb = std::move(callback); });
}

void DeviceStore::fireChangeCallback() {
    const auto callback = changeCallback_.snapshot();
    if (callback) callback();
}

uint64_t DeviceStore::addRemovalObserver(std::function<void(const std::string&)> removed) {
    return removalObservers_.add(std::move(removed));
}

void DeviceStore::removeRemovalObserver(uint64_t id) {
    removalObservers_.remove(id);
}

void DeviceStore::rebuildHashIndex(InternalState& s) {
    s.hashIndex.clear();
    for (const auto& [id, record] : s.devices) s.hashIndex[CVCrypto::deviceIDHash(id)].push_back(id);
}

}  // namespace tavlin
