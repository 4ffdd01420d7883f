// The login-window store: a read-only store over the users' mirrors, with its own sequence floors.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "TavlinMac/transport/device_store/device_store.h"

namespace tavlin {

namespace fs = std::filesystem;

namespace {

// A user folder name: ASCII digits only, fitting in 32 bits; leading zeros allowed.
std::optional<uint32_t> parseUID(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    while (name.size() > 1 && name.front() == '0') name.remove_prefix(1);
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return value;
}

std::string standardized(const fs::path& p) {
    return p.lexically_normal().string();
}

}  // namespace

std::optional<uint32_t> DeviceStore::sharedMirrorOwner(const Path& userFolder) {
    Path folder = userFolder.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const auto uid = parseUID(folder.filename().string());
    if (!uid) return std::nullopt;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != *uid) return std::nullopt;
    st = {};
    // Another user's folder is closed to a user's own program: what it holds cannot be seen from
    // there, so it counts. The agent and the root scripts see into it and judge the mirror itself.
    if (::lstat((folder / "devices.json").c_str(), &st) != 0) return errno == EACCES ? uid : std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_uid != *uid) return std::nullopt;
    return uid;
}

std::unique_ptr<DeviceStore> DeviceStore::initForPreLogin(const Path& usersFolder,
                                                          OwnershipEnforcement enforcement,
                                                          std::optional<Path> floorsFile,
                                                          std::shared_ptr<Clock> clock) {
    std::unique_ptr<DeviceStore> store(new DeviceStore(std::move(clock), true));
    Path folder = usersFolder;
    std::string a = standardized(folder), b = standardized(sharedUsersURL());
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    const bool isShared = a == b;
    switch (enforcement) {
        case OwnershipEnforcement::yes:
            store->enforcePreLoginUIDOwnership_ = true;
            break;
        case OwnershipEnforcement::no:
            store->enforcePreLoginUIDOwnership_ = false;
            break;
        case OwnershipEnforcement::automatic:
            store->enforcePreLoginUIDOwnership_ = isShared || ::geteuid() == 0;
            break;
    }
    if (floorsFile) {
        store->preLoginSeqFloorsURL_ = *floorsFile;
    } else if (isShared) {
        store->preLoginSeqFloorsURL_ = sharedSeqFloorsURL();
    } else {
        Path trimmedFolder = folder.lexically_normal();
        if (trimmedFolder.filename().empty()) trimmedFolder = trimmedFolder.parent_path();
        store->preLoginSeqFloorsURL_ = trimmedFolder.parent_path() / "prelogin_seq_floors.json";
    }
    store->stateDirURL_ = folder;
    store->devicesFileURL_ = folder / "devices.json";
    store->pairFileURL_ = folder / "pair.json";
    store->reloadMirrors();
    return store;
}

void DeviceStore::reloadIfReadOnly() {
    if (!isReadOnly_) return;
    const std::string current = mirrorFingerprint();
    if (loadedMirrors_.snapshot() == current) return;
    reloadMirrors();
}

std::string DeviceStore::mirrorFingerprint() const {
    std::vector<std::string> entries;
    if (DIR* dir = ::opendir(stateDirURL_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.empty() || name.front() == '.' || !parseUID(name)) continue;
            std::string line = name;
            struct stat st {};
            // The folder's owner decides whether its mirror is read at all.
            if (::lstat((stateDirURL_ / name).c_str(), &st) == 0) {
                line += ' ' + std::to_string(st.st_ino) + ' ' + std::to_string(st.st_uid);
            }
            st = {};
            if (::lstat((stateDirURL_ / name / "devices.json").c_str(), &st) == 0) {
                line += ' ' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ' ' +
                        std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
                        std::to_string(st.st_mtim.tv_nsec) + ' ' + std::to_string(st.st_uid);
            }
            entries.push_back(std::move(line));
        }
        ::closedir(dir);
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& e : entries) out.append(e).push_back('\n');
    return out;
}

void DeviceStore::reloadMirrors() {
    // Taken before reading, so a mirror rewritten while it is read is read again next time.
    const std::string fingerprint = mirrorFingerprint();
    loadedMirrors_.withLock([&](std::string& f) { f = fingerprint; });
    mirrorLoads_.fetch_add(1);
    std::map<std::string, StoredDeviceRecord> merged;
    std::map<std::string, uint64_t> mirrorFloors;

    if (DIR* dir = ::opendir(stateDirURL_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.empty() || name.front() == '.') continue;
            const auto uid = parseUID(name);
            if (!uid) continue;
            const Path userFolder = stateDirURL_ / name;
            struct stat st {};
            if (::lstat(userFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            uid_t expectedOwner = st.st_uid;
            if (enforcePreLoginUIDOwnership_) {
                if (st.st_uid != *uid) continue;
                expectedOwner = *uid;
            }
            const auto text = readOwnedFile(userFolder / "devices.json", expectedOwner, maxSharedFileSize);
            if (!text) continue;
            const auto decoded = decodeDevicesJSON(*text);
            if (!decoded) continue;
            for (const auto& [id, floor] : decoded->floors) {
                auto& merged_floor = mirrorFloors[id];
                merged_floor = std::max(merged_floor, floor);
            }
            for (const auto& [id, record] : decoded->devices) {
                auto it = merged.find(id);
                if (it == merged.end()) {
                    merged.emplace(id, record);
                } else if (record.boundAt > it->second.boundAt ||
                           (record.boundAt == it->second.boundAt && record.lastSeen > it->second.lastSeen)) {
                    it->second = record;
                }
            }
        }
        ::closedir(dir);
    }

    const auto fileFloors = readSeqFloorsFile(preLoginSeqFloorsURL_);
    const uint64_t now = unixMicros();

    state_.withLock([&](InternalState& s) {
        const auto keptDevices = std::move(s.devices);
        const auto keptWindows = std::move(s.replayWindows);
        const auto keptSeq = std::move(s.serverSeq);
        const auto keptFloors = std::move(s.serverSeqFloor);
        s.devices = merged;
        s.activePairing.reset();
        s.sessionKeys.clear();
        s.replayWindows.clear();
        s.serverSeq.clear();
        s.serverSeqFloor.clear();
        for (const auto& [id, record] : s.devices) {
            if (auto key = DeviceStore::keyForSecret(record.secret)) s.sessionKeys.emplace(id, *key);
            const auto keptRecord = keptDevices.find(id);
            const auto keptWindow = keptWindows.find(id);
            if (keptRecord != keptDevices.end() && keptRecord->second.secret == record.secret &&
                keptWindow != keptWindows.end()) {
                s.replayWindows[id] = keptWindow->second;
            } else {
                s.replayWindows[id] = ReplayWindow{};
            }
            s.lastSeenPersisted[id] = record.lastSeen;
            const uint64_t d = mirrorFloors.count(id) ? mirrorFloors.at(id) : 0;
            const uint64_t a = fileFloors.count(id) ? fileFloors.at(id) : 0;
            const uint64_t keptFloor = keptFloors.count(id) ? keptFloors.at(id) : 0;
            const uint64_t c = keptSeq.count(id) ? keptSeq.at(id) : 0;
            if (c != 0) {
                s.serverSeq[id] = (c < d ? reserveAbove(d) : c) | 1;
                s.serverSeqFloor[id] = keptFloor;
            } else {
                const uint64_t base = std::max({d, a, now});
                s.serverSeqFloor[id] = std::max(keptFloor, reserveAbove(base) | 1);
            }
        }
        rebuildHashIndex(s);
    });
}

void DeviceStore::schedulePreLoginFloorPersist() {
    if (!isReadOnly_ || !preLoginSeqFloorsURL_) return;
    std::weak_ptr<DeviceStore*> weak = alive_;
    persistQueue_->async([weak] {
        if (auto self = weak.lock()) (*self)->persistPreLoginFloors();
    });
}

bool DeviceStore::persistPreLoginFloors() {
    if (!isReadOnly_ || !preLoginSeqFloorsURL_) return false;
    std::map<std::string, uint64_t> floors;
    uint64_t version = 0;
    const bool upToDate = state_.withLock([&](const InternalState& s) {
        version = s.persistVersion;
        if (s.flushedDevicesVersion >= version) return true;
        floors = s.serverSeqFloor;
        return false;
    });
    if (upToDate) return true;

    auto onDisk = readSeqFloorsFile(preLoginSeqFloorsURL_);
    for (const auto& [id, floor] : floors) {
        if (floor == 0) continue;
        auto& value = onDisk[id];
        value = std::max(value, floor);
    }
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [id, floor] : onDisk) doc[id] = floor;
    const bool ok = writeFileAtomically(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                        *preLoginSeqFloorsURL_, 0644, false);
    if (ok) {
        state_.withLock([&](InternalState& s) {
            s.flushedDevicesVersion = std::max(s.flushedDevicesVersion, version);
            for (const auto& [id, floor] : floors) {
                auto& durable = s.durableFloor[id];
                durable = std::max(durable, floor);
            }
        });
    }
    return ok;
}

}  // namespace tavlin
