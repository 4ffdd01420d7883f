#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace tavlin {

// A test client running as a process of its own, with one managed window on $DISPLAY that names the
// process as its owner. The window goes when the object does; a client told to ignore WM_DELETE_WINDOW
// keeps it when asked to close.
class XClientProcess {
  public:
    XClientProcess(const std::string& className, const std::string& title, Rect area,
                   bool honourDelete = true);
    ~XClientProcess();
    XClientProcess(const XClientProcess&) = delete;
    XClientProcess& operator=(const XClientProcess&) = delete;

    const std::optional<std::string>& error() const { return error_; }
    int32_t pid() const { return int32_t(pid_); }
    uint32_t window() const { return window_; }
    // Whether the process is still running (it runs until the object goes, window or not).
    bool running();

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    uint32_t window_ = 0;
    std::optional<std::string> error_;
};

}  // namespace tavlin
