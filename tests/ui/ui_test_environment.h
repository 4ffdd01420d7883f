#pragma once

// The ui tests' own X display: an Xvfb started for the test process, with Qt on it, and a tray host
// (trayer) that a test starts when it needs a tray. Both are stopped by the process id they got.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

class QtMainActor;

// Runs Qt's events until the condition holds; false when the bound (a guard against a lost event,
// not a timing) runs out first.
bool processEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds bound = std::chrono::seconds(20));

// The process's main actor on Qt's loop.
std::shared_ptr<QtMainActor> uiMainActor();

// A helper program of the tests (the X server, the tray host), found on PATH, with its standard
// output readable. It dies with the test process, however that ends, and is stopped by its pid.
class HelperProcess {
  public:
    explicit HelperProcess(std::vector<std::string> arguments);
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of its output, or none when it ends or the time-out passes first.
    std::optional<std::string> readLine(double timeoutSeconds);

  private:
    pid_t pid_ = -1;
    int outFD_ = -1;
    std::string pending_;
};

class TrayHost {
  public:
    TrayHost();
    // Stops trayer and waits until Qt no longer sees a tray.
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // The tray is there for Qt.
    bool ready() const { return ready_; }

  private:
    std::unique_ptr<HelperProcess> trayer_;
    bool ready_ = false;
};

}  // namespace tavlin
