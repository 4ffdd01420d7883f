#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "platform/audio_devices.h"

namespace tavlin {

// A scripted device view. The UID of a device is its id unless the test gives it others. Listeners are
// called on the thread that changes the running state (setRunning). Default-input writes are recorded
// as lines ("DEFAULT mic"), and so are listener and unit changes ("LISTEN mic", "UNLISTEN mic", "UNIT feed",
// "DISPOSE feed"). Units make no sound: a test pulls their samples with renderUnits.
class FakeAudioDevices final : public AudioDevices {
  public:
    std::optional<std::vector<AudioDeviceInfo>> devices() override;
    std::optional<AudioDeviceID> deviceForUID(const std::string& uid) override;
    std::optional<std::string> deviceName(const AudioDeviceID& device) override;
    uint32_t transportType(const AudioDeviceID& device) override;
    bool isRunningSomewhere(const AudioDeviceID& device) override;
    bool isDeviceAlive(const AudioDeviceID& device) override;
    std::optional<AudioDeviceID> defaultInputDevice() override;
    bool setDefaultInputDevice(const AudioDeviceID& device) override;
    std::optional<uint64_t> addRunningListener(const AudioDeviceID& device, RunningListener listener) override;
    void removeRunningListener(uint64_t id) override;
    uint64_t addServerListener(ServerListener listener) override;
    void removeServerListener(uint64_t id) override;
    std::unique_ptr<AudioOutputUnit> makeOutputUnit(const AudioDeviceID& device, Render render) override;

    // Adds or replaces a device (by id).
    void addDevice(AudioDeviceInfo device);
    void removeDevice(const AudioDeviceID& device);
    // One more UID under which the device is found.
    void addUID(const std::string& uid, const AudioDeviceID& device);
    // Absent: the list cannot be read.
    void setUnreadable(bool unreadable);
    void setDefaultInput(std::optional<AudioDeviceID> device);
    void setDefaultInputRefused(bool refused);
    // Changes the device's running state and calls its listeners.
    void setRunning(const AudioDeviceID& device, bool running);
    void setListenerRefused(bool refused);
    // Tells the server listeners, on this thread.
    void setServerPresent(bool present);
    void setOutputUnitRefused(bool refused);
    // Runs once, on the caller's thread, when the next unit is asked for and before it is made.
    void setBeforeNextUnit(std::function<void()> hook);
    // Pulls `frames` samples from every unit alive now, as its device would; the samples of the last.
    std::vector<float> renderUnits(size_t frames);
    size_t liveUnits() const;

    std::vector<std::string> writes() const;
    // The devices that have a listener now, one entry for each listener.
    std::vector<AudioDeviceID> listenedDevices() const;

  private:
    struct State {
        std::vector<AudioDeviceInfo> devices;
        std::map<std::string, AudioDeviceID> uids;
        bool unreadable = false;
        std::optional<AudioDeviceID> defaultInput;
        bool defaultInputRefused = false;
        bool listenerRefused = false;
        std::map<uint64_t, std::pair<AudioDeviceID, RunningListener>> listeners;
        uint64_t nextListener = 1;
        std::map<uint64_t, ServerListener> serverListeners;
        bool unitRefused = false;
        std::function<void()> beforeNextUnit;
        std::map<uint64_t, Render> units;
        uint64_t nextUnit = 1;
        std::vector<std::string> writes;
    };
    class Unit;
    static const AudioDeviceInfo* find(const State& s, const AudioDeviceID& device);
    std::shared_ptr<Guarded<State>> state_ = std::make_shared<Guarded<State>>();
};

}  // namespace tavlin
