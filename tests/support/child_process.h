#pragma once

// A program started for a test, with its standard output read line by line.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

class ChildProcess {
  public:
    // Starts `arguments[0]` with the arguments and these variables added to (or replacing those of)
    // the environment. Standard error stays the test's. The program is killed when the thread that
    // started it ends, so a test that crashes leaves nothing behind.
    ChildProcess(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {});
    // Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return static_cast<int>(pid_); }
    // The next output line that starts with `prefix` (earlier lines are kept in output()), or none
    // when the program ends or the time-out passes first.
    std::optional<std::string> waitForLine(const std::string& prefix, double timeoutSeconds);
    void signal(int number);
    // The exit status; none when the program did not end in time or ended by a signal.
    std::optional<int> waitForExit(double timeoutSeconds);
    const std::vector<std::string>& output() const { return lines_; }

    // Runs a program to its end and returns (exit status, standard output).
    static std::pair<int, std::string> run(const std::vector<std::string>& arguments, double timeoutSeconds);

  private:
    bool readMore(double timeoutSeconds);

    pid_t pid_ = -1;
    int outFD_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    size_t consumed_ = 0;
    std::optional<int> status_;
};

}  // namespace tavlin
