#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mic-driver/host/plugin_interface.h"

struct pa_stream;
struct pa_operation;

namespace tavlin {

class PulseThreadedConnection;

// The microphone driver's host on Linux. It loads the driver through its factory and publishes the
// driver's two devices into the user's sound server: the feed device as a null sink and the
// microphone device as a remap source over that sink's monitor, named by the devices' UIDs and
// described by their names. The feed client (the microphone bridge's output) is served by one playback
// stream into the null sink: each write request of the stream runs one IO cycle (the client renders,
// WriteMix on the feed device, ReadInput on the microphone device) and plays the microphone's samples,
// which the source then delivers to recorders. StartIO and StopIO of the feed device follow the stream;
// those of the microphone device follow whether the source runs (something records from it).
//
// Both devices carry the property `tavlin.driver.version`. Devices under the driver's UIDs that this
// host did not load (a run that crashed, or was killed, leaves its modules loaded) are taken over when
// they are exactly what this host would load, and otherwise taken down before the devices are loaded
// afresh; a device of another program under one of those names is never unloaded, and nothing is
// published beside it. A leftover sink without the property still counts as ours when it is the master
// of a source that carries it.
//
// The driver's own volume and mute stay at 1 and off: the source's volume and mute in the sound
// server act on the audio already.
class PulseMicHost {
  public:
    // Renders `frames` mono 48 kHz samples; runs on the connection's loop thread and must not block.
    using FeedRender = std::function<void(float* samples, size_t frames)>;

    // The connection outlives the host.
    PulseMicHost(PulseThreadedConnection& connection, hal::AudioServerPlugInFactory factory);
    // Withdraws the devices.
    ~PulseMicHost();
    PulseMicHost(const PulseMicHost&) = delete;
    PulseMicHost& operator=(const PulseMicHost&) = delete;

    // Loads and initializes the driver (once) and loads the two modules, or takes over the ones a
    // run before left. False, with nothing of this call left loaded, when the driver or the sound server
    // refuses, when another program's device holds one of the names, or when the server leaves meanwhile.
    bool publish();
    // Ends the feed and unloads the modules, with any devices of ours an earlier run left.
    void withdraw();
    // The devices are the ones this host loaded or took over: the feed can reach the microphone.
    bool published() const;

    // The sound server's names of the two devices (the driver's UIDs), once publish() has succeeded.
    std::string sinkName() const { return feed_.uid; }
    std::string sourceName() const { return mic_.uid; }

    // Serves the feed client by a playback stream into the sink; replaces an earlier client.
    bool attachFeed(FeedRender render);
    void detachFeed();

    // Whether the driver's device runs somewhere: it has a started IO client.
    bool deviceRunningSomewhere(hal::AudioObjectID device) const;

  private:
    struct Device {
        hal::AudioObjectID id = 0;
        std::string uid;
        std::string name;
        uint32_t transport = 0;
    };

    // A device of the server under one of the driver's UIDs.
    struct ServerDevice {
        uint32_t index = UINT32_MAX;
        uint32_t ownerModule = UINT32_MAX;
        bool marked = false;  // carries our property
        std::string master;   // a source's master device, a sink's monitor source
        bool running = false;
    };
    // The devices under the driver's UIDs, and which of them are ours.
    struct Found {
        std::optional<ServerDevice> sink;
        std::optional<ServerDevice> source;
        bool sinkOurs = false;
        bool sourceOurs = false;
        bool foreign() const { return (sink && !sinkOurs) || (source && !sourceOurs); }
    };

    bool loadDriver();
    std::string sinkArguments() const;
    std::string sourceArguments() const;
    // Under the lock; each waits on the server, after which the caller checks that it is still there.
    std::optional<Found> findDevicesLocked();
    bool adoptableLocked(const Found& found);
    bool moduleIsLocked(uint32_t index, const char* name, const std::string& arguments);
    // Unloads the devices of ours in `found` and waits until their names are free.
    bool takeDownLocked(const Found& found, uint64_t epoch);
    // Waits until no device holds the driver's UIDs; false when one still does (another program's).
    bool namesFreedLocked(uint64_t epoch);
    void withdrawOwnLocked();
    std::optional<std::string> stringProperty(hal::AudioObjectID object, uint32_t selector) const;
    std::optional<uint32_t> wordProperty(hal::AudioObjectID object, uint32_t selector) const;
    std::optional<uint32_t> loadModule(const std::string& name, const std::string& arguments);
    void unloadModule(uint32_t index);
    void detachFeedLocked();
    // On the loop's thread, when the server has gone: drops the feed and the modules' records without
    // unloading anything, so that publish() loads them afresh on the server that comes back.
    void forgetServerLocked();
    void setSinkSuspended(bool suspended);
    void querySourceState();
    void sourceStateIs(bool running);
    void runCycle(float* samples, uint32_t frames);
    static void streamWrite(pa_stream* stream, size_t bytes, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);

    PulseThreadedConnection& connection_;
    hal::AudioServerPlugInFactory factory_;
    hal::AudioServerPlugInDriverRef driver_ = nullptr;
    bool driverReady_ = false;  // initialized and its devices read
    hal::AudioServerPlugInHostInterface host_{};
    Device mic_;
    Device feed_;
    hal::Float64 sampleRate_ = 0;
    uint32_t channels_ = 0;

    uint64_t presence_ = 0;
    // Under the connection's lock. Waits let go of the lock: the server may leave meanwhile (counted by
    // serverEpoch_) and another thread may end the feed (counted by feedEpoch_), so each wait is followed
    // by a look at what it may have changed.
    uint64_t serverEpoch_ = 0;
    uint64_t feedEpoch_ = 0;
    std::optional<uint32_t> sinkModule_;
    std::optional<uint32_t> sourceModule_;
    uint32_t sourceIndex_ = UINT32_MAX;
    uint64_t listener_ = 0;
    pa_operation* sourceQuery_ = nullptr;
    bool micStarted_ = false;
    pa_stream* stream_ = nullptr;
    bool feedStarted_ = false;
    FeedRender render_;
};

}  // namespace tavlin
