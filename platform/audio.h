#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// One output device as last read.
struct AudioOutput {
    uint32_t id = 0;
    std::string name;
    // 1.0 is the device's normal, unamplified level; absent when it cannot be read.
    std::optional<double> volume;
    // Absent when it cannot be read.
    std::optional<bool> muted;
    // Some stream is playing into it now.
    bool running = false;

    bool operator==(const AudioOutput&) const = default;
};

// One application stream playing into an output.
struct AudioPlaybackStream {
    int32_t pid = 0;  // 0 when the stream does not say
    uint32_t outputID = 0;
    bool playing = false;       // false while paused (corked)
    std::string applicationID;  // the application identifier the stream gives; empty when none

    bool operator==(const AudioPlaybackStream&) const = default;
};

// The sound system's output side: the default output's volume and mute, and who plays into it. Every
// call asks the sound system afresh; none throws. Calls may come from any thread.
class Audio {
  public:
    virtual ~Audio() = default;

    // The default output device; absent when there is none or no sound system answers.
    virtual std::optional<AudioOutput> defaultOutput() = 0;
    // Sets every channel so that the loudest is at `volume` (1.0 the normal level), keeping the balance.
    // True when the sound system accepted it.
    virtual bool setOutputVolume(uint32_t outputID, double volume) = 0;
    // True when the sound system accepted it.
    virtual bool setOutputMute(uint32_t outputID, bool muted) = 0;
    // The application streams; absent when they cannot be read.
    virtual std::optional<std::vector<AudioPlaybackStream>> playbackStreams() = 0;
};

}  // namespace tavlin
