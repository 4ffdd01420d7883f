#include "tests/support/fake_audio_devices.h"

#include <algorithm>
#include <utility>

namespace tavlin {

const AudioDeviceInfo* FakeAudioDevices::find(const State& s, const AudioDeviceID& device) {
    if (s.unreadable) return nullptr;
    for (const AudioDeviceInfo& info : s.devices)
        if (info.id == device) return &info;
    return nullptr;
}

std::optional<std::vector<AudioDeviceInfo>> FakeAudioDevices::devices() {
    return state_->withLock([&](State& s) -> std::optional<std::vector<AudioDeviceInfo>> {
        if (s.unreadable) return std::nullopt;
        return s.devices;
    });
}

std::optional<AudioDeviceID> FakeAudioDevices::deviceForUID(const std::string& uid) {
    return state_->withLock([&](State& s) -> std::optional<AudioDeviceID> {
        const auto alias = s.uids.find(uid);
        const AudioDeviceInfo* info = find(s, alias != s.uids.end() ? alias->second : uid);
        if (!info) return std::nullopt;
        return info->id;
    });
}

std::optional<std::string> FakeAudioDevices::deviceName(const AudioDeviceID& device) {
    return state_->withLock([&](State& s) -> std::optional<std::string> {
        const AudioDeviceInfo* info = find(s, device);
        if (!info) return std::nullopt;
        return info->name;
    });
}

uint32_t FakeAudioDevices::transportType(const AudioDeviceID& device) {
    return state_->withLock([&](State& s) -> uint32_t {
        const AudioDeviceInfo* info = find(s, device);
        return info ? info->transport : 0;
    });
}

bool FakeAudioDevices::isRunningSomewhere(const AudioDeviceID& device) {
    return state_->withLock([&](State& s) {
        const AudioDeviceInfo* info = find(s, device);
        return info && info->runningSomewhere;
    });
}

bool FakeAudioDevices::isDeviceAlive(const AudioDeviceID& device) {
    return state_->withLock([&](State& s) { return find(s, device) != nullptr; });
}

std::optional<AudioDeviceID> FakeAudioDevices::defaultInputDevice() {
    return state_->withLock([&](State& s) -> std::optional<AudioDeviceID> {
        if (s.unreadable) return std::nullopt;
        return s.defaultInput;
    });
}

bool FakeAudioDevices::setDefaultInputDevice(const AudioDeviceID& device) {
    return state_->withLock([&](State& s) {
        s.writes.push_back("DEFAULT " + device);
        const AudioDeviceInfo* info = find(s, device);
        if (s.defaultInputRefused || !info || !info->input) return false;
        s.defaultInput = device;
        return true;
    });
}

std::optional<uint64_t> FakeAudioDevices::addRunningListener(const AudioDeviceID& device,
                                                              RunningListener listener) {
    return state_->withLock([&](State& s) -> std::optional<uint64_t> {
        if (s.listenerRefused || !listener || !find(s, device)) return std::nullopt;
        s.writes.push_back("LISTEN " + device);
        const uint64_t id = s.nextListener++;
        s.listeners[id] = {device, std::move(listener)};
        return id;
    });
}

void FakeAudioDevices::removeRunningListener(uint64_t id) {
    state_->withLock([&](State& s) {
        const auto it = s.listeners.find(id);
        if (it == s.listeners.end()) return;
        s.writes.push_back("UNLISTEN " + it->second.first);
        s.listeners.erase(it);
    });
}

void FakeAudioDevices::addDevice(AudioDeviceInfo device) {
    state_->withLock([&](State& s) {
        const auto it = std::find_if(s.devices.begin(), s.devices.end(),
                                     [&](const AudioDeviceInfo& d) { return d.id == device.id; });
        if (it != s.devices.end())
            *it = std::move(device);
        else
            s.devices.push_back(std::move(device));
    });
}

void FakeAudioDevices::removeDevice(const AudioDeviceID& device) {
    state_->withLock([&](State& s) {
        std::erase_if(s.devices, [&](const AudioDeviceInfo& d) { return d.id == device; });
    });
}

void FakeAudioDevices::addUID(const std::string& uid, const AudioDeviceID& device) {
    state_->withLock([&](State& s) { s.uids[uid] = device; });
}

void FakeAudioDevices::setUnreadable(bool unreadable) {
    state_->withLock([&](State& s) { s.unreadable = unreadable; });
}

void FakeAudioDevices::setDefaultInput(std::optional<AudioDeviceID> device) {
    state_->withLock([&](State& s) { s.defaultInput = std::move(device); });
}

void FakeAudioDevices::setDefaultInputRefused(bool refused) {
    state_->withLock([&](State& s) { s.defaultInputRefused = refused; });
}

void FakeAudioDevices::setListenerRefused(bool refused) {
    state_->withLock([&](State& s) { s.listenerRefused = refused; });
}

void FakeAudioDevices::setRunning(const AudioDeviceID& device, bool running) {
    // The listeners run outside the lock, as they read the state themselves.
    const std::vector<RunningListener> listeners = state_->withLock([&](State& s) {
        std::vector<RunningListener> called;
        for (AudioDeviceInfo& info : s.devices)
            if (info.id == device) info.runningSomewhere = running;
        for (const auto& [id, entry] : s.listeners)
            if (entry.first == device) called.push_back(entry.second);
        return called;
    });
    for (const RunningListener& listener : listeners) listener();
}

std::vector<std::string> FakeAudioDevices::writes() const {
    return state_->snapshot().writes;
}

std::vector<AudioDeviceID> FakeAudioDevices::listenedDevices() const {
    return state_->withLock([&](const State& s) {
        std::vector<AudioDeviceID> devices;
        for (const auto& [id, entry] : s.listeners) devices.push_back(entry.first);
        return devices;
    });
}

}  // namespace tavlin

namespace tavlin {

class FakeAudioDevices::Unit final : public AudioOutputUnit {
  public:
    Unit(std::shared_ptr<Guarded<State>> state, uint64_t id, AudioDeviceID device)
        : state_(std::move(state)), id_(id), device_(std::move(device)) {}
    ~Unit() override {
        state_->withLock([&](State& s) {
            s.units.erase(id_);
            s.writes.push_back("DISPOSE " + device_);
        });
    }

  private:
    std::shared_ptr<Guarded<State>> state_;
    uint64_t id_;
    AudioDeviceID device_;
};

void FakeAudioDevices::setBeforeNextUnit(std::function<void()> hook) {
    state_->withLock([&](State& s) { s.beforeNextUnit = std::move(hook); });
}

std::unique_ptr<AudioOutputUnit> FakeAudioDevices::makeOutputUnit(const AudioDeviceID& device, Render render) {
    const auto hook = state_->withLock([](State& s) { return std::exchange(s.beforeNextUnit, nullptr); });
    if (hook) hook();
    return state_->withLock([&](State& s) -> std::unique_ptr<AudioOutputUnit> {
        const AudioDeviceInfo* info = find(s, device);
        if (s.unitRefused || !render || !info || info->input) return nullptr;
        const uint64_t id = s.nextUnit++;
        s.units[id] = std::move(render);
        s.writes.push_back("UNIT " + device);
        return std::make_unique<Unit>(state_, id, device);
    });
}

void FakeAudioDevices::setOutputUnitRefused(bool refused) {
    state_->withLock([&](State& s) { s.unitRefused = refused; });
}

std::vector<float> FakeAudioDevices::renderUnits(size_t frames) {
    const auto units = state_->withLock([&](State& s) { return s.units; });
    std::vector<float> samples(frames);
    for (const auto& [id, render] : units) render(samples.data(), frames);
    return samples;
}

size_t FakeAudioDevices::liveUnits() const {
    return state_->withLock([&](const State& s) { return s.units.size(); });
}

}  // namespace tavlin

namespace tavlin {

uint64_t FakeAudioDevices::addServerListener(ServerListener listener) {
    return state_->withLock([&](State& s) {
        const uint64_t id = s.nextListener++;
        s.serverListeners[id] = std::move(listener);
        return id;
    });
}

void FakeAudioDevices::removeServerListener(uint64_t id) {
    state_->withLock([&](State& s) { s.serverListeners.erase(id); });
}

void FakeAudioDevices::setServerPresent(bool present) {
    const auto listeners = state_->withLock([&](State& s) { return s.serverListeners; });
    for (const auto& [id, listener] : listeners) listener(present);
}

}  // namespace tavlin
