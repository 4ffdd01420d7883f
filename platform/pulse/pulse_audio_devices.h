#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_devices.h"

struct pa_operation;

namespace tavlin {

class PulseThreadedConnection;

// The devices of a PulseAudio (or PipeWire-Pulse) server on the shared threaded connection: sinks are
// outputs, sources (monitors included) inputs; a device's id and UID are its server name, its name the
// description, its transport the "device.bus" property. An output runs somewhere in the state RUNNING;
// an input while a recording stream that is not one of this program's own captures records from it. Running
// listeners follow the server's change events of their device and are called when its running state
// changes, or when it goes away. An output unit is a playback stream into its sink, except on the
// device of a feed client: there the unit is that client (one at a time; a newer unit takes over).
class PulseAudioDevices final : public AudioDevices {
  public:
    // The connection outlives this object; it is connected on first use when it is not yet.
    explicit PulseAudioDevices(PulseThreadedConnection& connection);
    ~PulseAudioDevices() override;
    PulseAudioDevices(const PulseAudioDevices&) = delete;
    PulseAudioDevices& operator=(const PulseAudioDevices&) = delete;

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

    // A device whose playback some other part serves (the microphone driver's feed device): `attach`
    // starts it with the render callback, `detach` ends it.
    struct FeedClient {
        AudioDeviceID device;
        std::function<bool(Render)> attach;
        std::function<void()> detach;
    };
    // Absent: none. Units made before keep the client they were made with.
    void setFeedClient(std::optional<FeedClient> client);

  private:
    struct Query;
    struct Listener {
        AudioDeviceID device;
        bool input = false;
        bool running = false;  // as last told
        RunningListener callback;
        // The state query in flight, its data, and whether it has answered before its end.
        pa_operation* query = nullptr;
        std::unique_ptr<Query> pending;
        bool answered = false;
    };

    std::optional<AudioDeviceInfo> find(const AudioDeviceID& device);
    // On the loop's thread.
    void serverEvent(uint32_t event, uint32_t index);
    void queryListener(uint64_t id);
    void querySourceStreams(uint64_t id);
    void queryAnswered(uint64_t id, bool running, bool finished);
    void cancelQuery(Listener& listener);

    class StreamUnit;
    class FeedUnit;
    struct FeedState;

    PulseThreadedConnection& connection_;
    std::shared_ptr<FeedState> feed_;
    uint64_t eventListener_ = 0;
    // Under the connection's lock.
    std::map<uint64_t, Listener> listeners_;
    uint64_t nextListener_ = 1;
};

}  // namespace tavlin
