#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio.h"

namespace tavlin {

// The output side of a PulseAudio (or PipeWire-Pulse) server: the default sink, its volume and mute, and
// the sink inputs. One connection is kept and made again when it breaks; calls take turns on it. A
// server that does not answer within the time-out counts as absent for that call.
class PulseAudio final : public Audio {
  public:
    struct Options {
        // The server libpulse finds by itself ($PULSE_SERVER, the user's socket) when absent.
        std::optional<std::string> server;
        std::chrono::milliseconds timeout{2000};
    };

    PulseAudio();
    explicit PulseAudio(Options options);
    ~PulseAudio() override;
    PulseAudio(const PulseAudio&) = delete;
    PulseAudio& operator=(const PulseAudio&) = delete;

    std::optional<AudioOutput> defaultOutput() override;
    bool setOutputVolume(uint32_t outputID, double volume) override;
    bool setOutputMute(uint32_t outputID, bool muted) override;
    std::optional<std::vector<AudioPlaybackStream>> playbackStreams() override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
