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

    // Loads and initializes the driver (once) and loads the two modules. False, with nothing left
    // loaded, when the driver or the sound server refuses.
    bool publish();
    // Ends the feed and unloads the modules.
    void withdraw();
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

    bool loadDriver();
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
    // Under the connection's lock.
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
