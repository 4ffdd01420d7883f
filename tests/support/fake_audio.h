#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "platform/audio.h"

namespace tavlin {

// A scripted sound system with one default output. Writes change the output as a real one would, unless
// the test made them refused; every write is recorded as a line ("VOLUME 7 0.5", "MUTE 7 1").
class FakeAudio final : public Audio {
  public:
    std::optional<AudioOutput> defaultOutput() override;
    bool setOutputVolume(uint32_t outputID, double volume) override;
    bool setOutputMute(uint32_t outputID, bool muted) override;
    std::optional<std::vector<AudioPlaybackStream>> playbackStreams() override;

    void setOutput(std::optional<AudioOutput> output);
    void setVolumeRefused(bool refused);
    void setMuteRefused(bool refused);
    // Absent: the streams cannot be read.
    void setStreams(std::optional<std::vector<AudioPlaybackStream>> streams);
    std::vector<std::string> writes() const;

  private:
    struct State {
        std::optional<AudioOutput> output;
        bool volumeRefused = false;
        bool muteRefused = false;
        std::optional<std::vector<AudioPlaybackStream>> streams = std::vector<AudioPlaybackStream>{};
        std::vector<std::string> writes;
    };
    Guarded<State> state_;
};

}  // namespace tavlin
