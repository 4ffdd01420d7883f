#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

class ChildProcess;

// The null sink of the PulseAudio that scripts/test-env.sh starts, seen through pactl (a client of its
// own, so a test reads back what the code under test wrote).
namespace pulse_test {

inline constexpr const char* sinkName = "tavlin_test";

// Why the server cannot be used, when it cannot.
std::optional<std::string> unavailableReason();
// pactl's output for its arguments, or none when it failed.
std::optional<std::string> pactl(const std::string& arguments);
// The names of the sinks or sources (`kind`) that start with `name`, the monitor of a sink so named
// left out: the server gives a second device under a taken name a suffix, so this shows one as well.
std::vector<std::string> devicesNamed(const std::string& kind, const std::string& name);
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

// A PulseAudio of a test's own, with one null sink, on a socket in `dir`: it can be stopped and started
// again, so a test can watch clients see the server leave and come back.
class PrivateServer {
  public:
    explicit PrivateServer(std::string dir);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts it and waits for its socket.
    bool start();
    void stop();
    // Sends the server a signal (SIGSTOP makes a server that does not answer, SIGCONT brings it back).
    void signal(int number);
    // The address libpulse clients connect to.
    std::string server() const;
    // pactl's output for its arguments against this server, or none when it failed.
    std::optional<std::string> pactl(const std::string& arguments) const;

  private:
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
};

// The state column of `pactl list short sources` for the source ("RUNNING", "IDLE", "SUSPENDED"), or
// none when there is no such source.
std::optional<std::string> sourceState(const std::string& source);

}  // namespace pulse_test
}  // namespace tavlin
