#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavlin::platform {

// The running program's own file as the system resolved it when this was first asked (the program
// asks early, so a file replaced or removed later does not change the answer). Empty when unreadable.
std::filesystem::path currentExecutable();

// The arguments the process was started with, the program first.
std::vector<std::string> processArguments();

struct SpawnRequest {
    // The program first; a name without '/' is looked up in PATH. Passed as they stand, no shell.
    std::vector<std::string> arguments;
    // Handed to the new process as descriptor 3 when not negative.
    int passDescriptor = -1;
    // Becomes the new process's standard output and standard error when not negative.
    int outputDescriptor = -1;
    // Becomes the new process's standard input when not negative.
    int inputDescriptor = -1;
    // The new process leads a process group of its own, so it can be ended with all it started.
    bool newProcessGroup = false;
};

// Starts a program with no signal blocked and no descriptor but 0, 1, 2 (and the passed one).
// Returns its process id, or the text of the error.
std::variant<int, std::string> spawnProgram(const SpawnRequest& request);

// Why a program did not start: the system's error number (0 when no program was given) and a line
// for the log that names the program.
struct SpawnFailure {
    int error = 0;
    std::string text;
};
// `spawnProgram` for a caller that shows the system's own reason apart from the program's words.
std::variant<int, SpawnFailure> startProgram(const SpawnRequest& request);

// Collects the status of a child in the background, so it leaves no zombie when it ends.
void reapInBackground(int pid);

// Starts a program it never waits for; none when it started, else the error.
std::optional<std::string> launchDetached(std::vector<std::string> arguments);
// The same, started in the given folder (a folder that cannot be entered is an error).
std::optional<std::string> launchDetached(std::vector<std::string> arguments,
                                          const std::filesystem::path& workingDirectory);

}  // namespace tavlin::platform
