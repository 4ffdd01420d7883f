#pragma once

// Relaunching the program: this instance starts a new one and quits only once the new one has
// started. The new instance gets two options: the process id of this one, whose end it waits for
// (bounded) before it takes the state directory's lock, and a descriptor on which it says that it
// runs. That word is the start this instance waits for; the descriptor closing without it, or no
// word in time, is a failed start, and this instance keeps serving.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/services/coordinator_services.h"

namespace tavlin {

// Why a relaunch did not happen. The desktop shows it by its word (`message`) in the language chosen
// there, with the system's own reason (`detail`) where the system gave one; `error` is the English
// line for the log.
struct RelaunchFailure {
    static constexpr const char* busyWord = "busy";
    static constexpr const char* programUnknownWord = "program_unknown";
    static constexpr const char* notStartedWord = "not_started";
    static constexpr const char* timedOutWord = "timed_out";
    static constexpr const char* endedEarlyWord = "ended_early";

    static ServiceActionResult make(const char* word, std::string logLine,
                                    std::optional<std::string> systemReason = std::nullopt) {
        return {false, word, std::move(logLine), std::move(systemReason)};
    }
};

class Relauncher {
  public:
    // None when the new instance has started, else why it did not.
    using Completion = std::function<void(std::optional<ServiceActionResult> failure)>;

    virtual ~Relauncher() = default;
    // Starts the new instance; `done` runs once, on any thread.
    virtual void relaunch(Completion done) = 0;
};

// Starts the program file again with the arguments this process was given.
class ProcessRelauncher final : public Relauncher {
  public:
    static constexpr double defaultReadyTimeout = 30;

    // `arguments` are this process's own (the first is replaced by `program`).
    ProcessRelauncher(std::filesystem::path program, std::vector<std::string> arguments,
                      double readyTimeout = defaultReadyTimeout);
    // Stops waiting for a new instance; its completion then never runs.
    ~ProcessRelauncher() override;
    ProcessRelauncher(const ProcessRelauncher&) = delete;
    ProcessRelauncher& operator=(const ProcessRelauncher&) = delete;

    // A second request while one waits is refused.
    void relaunch(Completion done) override;

  private:
    std::filesystem::path program_;
    std::vector<std::string> arguments_;
    double readyTimeout_;
    int cancelFD_ = -1;
    std::atomic<bool> busy_{false};
    std::thread watcher_;
};

// The new instance's side of a relaunch.
struct RelaunchHandover {
    static constexpr const char* afterOption = "--relaunch-after";
    static constexpr const char* readyOption = "--relaunch-ready-fd";
    // How long the new instance waits for the old one to let go of the state directory.
    static constexpr double waitBound = 30;

    int predecessor = 0;
    int readyDescriptor = -1;

    // Present when both options are given with sensible values.
    static std::optional<RelaunchHandover> fromArguments(const std::vector<std::string>& arguments);
    // The arguments without the relaunch options, for starting yet another instance.
    static std::vector<std::string> withoutHandover(const std::vector<std::string>& arguments);
    // Tells the old instance that this one runs, and closes the descriptor. Only a socket is written to.
    void signalReady() const;
};

}  // namespace tavlin
