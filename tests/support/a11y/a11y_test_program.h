#pragma once

// The Qt test program on the accessibility display of scripts/test-env.sh, for the tests that read
// other programs' elements over AT-SPI.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/geometry.h"
#include "tests/support/child_process.h"

namespace tavlin {

// Points this process at the accessibility display and its session bus, before any X or AT-SPI
// connection is made (libatspi's connection is the process's). False when test-env started none.
inline bool useA11yDisplay() {
    const char* display = std::getenv("TAVLIN_A11Y_DISPLAY");
    const char* bus = std::getenv("TAVLIN_A11Y_BUS_ADDRESS");
    if (!display || !bus) return false;
    setenv("DISPLAY", display, 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

// The program started, with the centres of its widgets in global points ("field", "password",
// "area", "slider", "scroll", "button") as it printed them once shown. It prints "triggered TEXT"
// when a menu item runs and "slider VALUE" when the slider moves.
class A11yTestProgram {
  public:
    explicit A11yTestProgram(const std::string& path) : process_({path}) {
        while (const std::optional<std::string> line = process_.waitForLine("", 30)) {
            if (*line == "ready") {
                ready_ = true;
                break;
            }
            char name[64];
            int x = 0, y = 0;
            if (std::sscanf(line->c_str(), "%63s %d %d", name, &x, &y) == 3)
                centres_[name] = Point{double(x), double(y)};
        }
    }

    bool ready() const { return ready_; }
    int pid() const { return process_.pid(); }
    Point centre(const std::string& widget) const { return centres_.at(widget); }
    // The next line starting with `prefix`, waiting generously.
    std::optional<std::string> waitForLine(const std::string& prefix, double seconds = 20) {
        return process_.waitForLine(prefix, seconds);
    }
    void signal(int number) { process_.signal(number); }

  private:
    ChildProcess process_;
    std::map<std::string, Point> centres_;
    bool ready_ = false;
};

}  // namespace tavlin
