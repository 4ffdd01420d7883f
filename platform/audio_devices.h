#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// A device is named by the sound server's name for it, which is unique among inputs and outputs.
using AudioDeviceID = std::string;

// Four-character transport codes of a device, read from where it is attached.
inline constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}
inline constexpr uint32_t transportUSB = fourCharCode("usb ");
inline constexpr uint32_t transportBluetooth = fourCharCode("blue");
inline constexpr uint32_t transportPCI = fourCharCode("pci ");
inline constexpr uint32_t transportVirtual = fourCharCode("virt");

// One input or output device as last read.
struct AudioDeviceInfo {
    AudioDeviceID id;
    std::string name;  // the description people see; may be empty
    bool input = false;
    uint32_t transport = transportVirtual;
    bool runningSomewhere = false;  // some stream records from it or plays into it now

    bool operator==(const AudioDeviceInfo&) const = default;
};

// A playback of mono 32-bit float samples at 48 kHz into one output device, pulling its samples from a
// render callback, from creation until it is destroyed (destroying stops and releases it).
class AudioOutputUnit {
  public:
    virtual ~AudioOutputUnit() = default;
};

// The sound system's devices as the microphone bridge sees them. Every query asks afresh; a query that
// cannot be answered counts as not found, not running or not alive. None throws; calls may come from any
// thread except the one listeners are called on.
class AudioDevices {
  public:
    virtual ~AudioDevices() = default;

    // Inputs and outputs; absent when they cannot be read.
    virtual std::optional<std::vector<AudioDeviceInfo>> devices() = 0;
    // The device whose unique identifier is `uid`.
    virtual std::optional<AudioDeviceID> deviceForUID(const std::string& uid) = 0;
    virtual std::optional<std::string> deviceName(const AudioDeviceID& device) = 0;
    // One of the transport codes above, or 0 when the device cannot be read.
    virtual uint32_t transportType(const AudioDeviceID& device) = 0;
    virtual bool isRunningSomewhere(const AudioDeviceID& device) = 0;
    virtual bool isDeviceAlive(const AudioDeviceID& device) = 0;
    virtual std::optional<AudioDeviceID> defaultInputDevice() = 0;
    // True when the sound system accepted it.
    virtual bool setDefaultInputDevice(const AudioDeviceID& device) = 0;

    // Called, on a thread of the sound system's connection, when whether the device runs somewhere may
    // have changed; the listener reads the state itself. Absent when the device is unknown.
    using RunningListener = std::function<void()>;
    virtual std::optional<uint64_t> addRunningListener(const AudioDeviceID& device, RunningListener listener) = 0;
    virtual void removeRunningListener(uint64_t id) = 0;

    // Called, on a thread of the sound system's connection, with false when the sound system goes away
    // and true when it is there again (devices published into it before are gone with it).
    using ServerListener = std::function<void(bool present)>;
    virtual uint64_t addServerListener(ServerListener listener) = 0;
    virtual void removeServerListener(uint64_t id) = 0;

    // Fills `frames` samples; runs on a thread of the sound system that must not wait for anything.
    using Render = std::function<void(float* samples, size_t frames)>;
    // A unit playing into the output `device` and already started, or none when any step failed, in
    // which case nothing of it is left.
    virtual std::unique_ptr<AudioOutputUnit> makeOutputUnit(const AudioDeviceID& device, Render render) = 0;
};

}  // namespace tavlin
