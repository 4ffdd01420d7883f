#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tavlin {

// The null sink of the PulseAudio that scripts/test-env.sh starts, seen through pactl (a client of its
// own, so a test reads back what the code under test wrote).
namespace pulse_test {

inline constexpr const char* sinkName = "tavlin_test";

// Why the server cannot be used, when it cannot.
std::optional<std::string> unavailableReason();
// pactl's output for its arguments, or none when it failed.
std::optional<std::string> pactl(const std::string& arguments);
// The raw channel volumes of the sink ("32768 32768"), or empty.
std::string rawSinkVolumes();
std::optional<bool> sinkMuted();

// A program that plays silence into the sink through a shell parent, until destroyed.
class SilencePlayer {
  public:
    SilencePlayer();
    ~SilencePlayer();
    SilencePlayer(const SilencePlayer&) = delete;
    SilencePlayer& operator=(const SilencePlayer&) = delete;

    // The shell that started the player; the stream belongs to its child.
    pid_t parentPid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// The state column of `pactl list short sources` for the source ("RUNNING", "IDLE", "SUSPENDED"), or
// none when there is no such source.
std::optional<std::string> sourceState(const std::string& source);

}  // namespace pulse_test
}  // namespace tavlin
