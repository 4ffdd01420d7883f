// A simulated audio server for the microphone driver: it loads the driver through its factory and
// QueryInterface, initializes it, reads and sets properties, records every PropertiesChanged, keeps
// the IO clients it started ("running somewhere" of a device) and runs IO cycles, by hand or on paced
// threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "mic-driver/host/plugin_interface.h"

namespace tavlin::test {

class SimulatedAudioHost {
  public:
    struct Reply {
        hal::OSStatus status = 0;
        uint32_t size = 0;
        std::vector<uint8_t> data;  // the first `size` bytes of the buffer after the call
    };
    struct Notification {
        hal::AudioObjectID object = 0;
        std::vector<hal::AudioObjectPropertyAddress> addresses;
    };

    // The driver comes from this factory; nothing is called until load().
    explicit SimulatedAudioHost(hal::AudioServerPlugInFactory factory);
    // Stops the IO clients it started and releases its reference.
    ~SimulatedAudioHost();
    SimulatedAudioHost(const SimulatedAudioHost&) = delete;
    SimulatedAudioHost& operator=(const SimulatedAudioHost&) = delete;

    // The factory for the plug-in type, then QueryInterface for the driver interface. False when
    // either refuses.
    bool load();
    hal::OSStatus initialize();
    hal::AudioServerPlugInDriverRef driver() const { return driver_; }
    const hal::AudioServerPlugInDriverInterface& calls() const { return **driver_; }
    hal::AudioServerPlugInHostRef hostInterface() const { return &host_.calls; }

    // Properties. `room` is the data size offered; the qualifier is passed as given.
    Reply get(hal::AudioObjectID object, uint32_t selector, uint32_t scope, uint32_t room,
              std::span<const uint8_t> qualifier = {}) const;
    Reply get(hal::AudioObjectID object, uint32_t selector,
              uint32_t scope = hal::kAudioObjectPropertyScopeGlobal) const;
    template <typename T>
    std::optional<T> value(hal::AudioObjectID object, uint32_t selector,
                           uint32_t scope = hal::kAudioObjectPropertyScopeGlobal) const {
        const Reply reply = get(object, selector, scope, sizeof(T));
        if (reply.status != 0 || reply.size != sizeof(T)) return std::nullopt;
        T v;
        std::memcpy(&v, reply.data.data(), sizeof v);
        return v;
    }
    std::vector<hal::AudioObjectID> list(hal::AudioObjectID object, uint32_t selector,
                                         uint32_t scope = hal::kAudioObjectPropertyScopeGlobal) const;
    // The text of a string property, or none.
    std::optional<std::string> string(hal::AudioObjectID object, uint32_t selector) const;
    hal::OSStatus set(hal::AudioObjectID object, uint32_t selector, const void* data, uint32_t size);
    template <typename T>
    hal::OSStatus set(hal::AudioObjectID object, uint32_t selector, T v) {
        return set(object, selector, &v, sizeof v);
    }
    // Every object, found through the owned-object lists from the plug-in (object 1) down.
    std::vector<hal::AudioObjectID> objects() const;
    // The device whose UID translates to it, as the application looks devices up.
    hal::AudioObjectID deviceForUID(const char* uid) const;

    std::vector<Notification> notifications() const;
    void clearNotifications();

    // IO clients the host keeps; a device runs somewhere while it has one.
    hal::OSStatus startIO(hal::AudioObjectID device);
    hal::OSStatus stopIO(hal::AudioObjectID device);
    bool runningSomewhere(hal::AudioObjectID device) const;

    // One IO cycle in place: Will, Begin, Do, End.
    void writeMix(hal::AudioObjectID device, std::span<float> samples);
    void readInput(hal::AudioObjectID device, std::span<float> samples);

  private:
    struct Host {
        hal::AudioServerPlugInHostInterface calls;
        SimulatedAudioHost* owner;
    };
    static hal::OSStatus propertiesChanged(hal::AudioServerPlugInHostRef host, hal::AudioObjectID object,
                                           uint32_t count, const hal::AudioObjectPropertyAddress* addresses);

    hal::AudioServerPlugInFactory factory_;
    hal::AudioServerPlugInDriverRef driver_ = nullptr;
    Host host_;
    mutable std::mutex mutex_;
    std::vector<Notification> notifications_;
    std::map<hal::AudioObjectID, int> clients_;
    std::atomic<uint32_t> nextClientID_{1};
};

// One IO cycle after another on a thread of its own, each `frames` long, paced by the monotonic clock at
// 48 kHz. `cycle` runs the cycle (a WriteMix or ReadInput through the host) on the thread.
class PacedIOThread {
  public:
    PacedIOThread(uint32_t frames, std::function<void(std::span<float>)> cycle);
    ~PacedIOThread();
    PacedIOThread(const PacedIOThread&) = delete;
    PacedIOThread& operator=(const PacedIOThread&) = delete;

    void stop();
    uint64_t cycles() const { return cycles_.load(); }
    // Waits until `count` cycles have run; false when `bound` passes first.
    bool waitForCycles(uint64_t count, std::chrono::milliseconds bound);

  private:
    std::atomic<bool> running_{true};
    std::atomic<uint64_t> cycles_{0};
    std::mutex cyclesMutex_;
    std::condition_variable cycled_;
    std::thread thread_;
};

// The driver's module state back to how the library is loaded, for tests that run one after another
// in one process.
void resetDriverState();

}  // namespace tavlin::test
