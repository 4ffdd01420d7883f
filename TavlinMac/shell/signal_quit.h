#pragma once

#include <functional>
#include <memory>

namespace tavlin {

// SIGTERM and SIGINT as an orderly quit, read from a signalfd on the main thread's event loop; the
// signals must have been blocked before any thread started (base/signal_blocking.h).
class SignalQuit {
  public:
    // Calls onSignal (with the signal number) on the main thread for each SIGTERM or SIGINT.
    explicit SignalQuit(std::function<void(int)> onSignal);
    ~SignalQuit();
    SignalQuit(const SignalQuit&) = delete;
    SignalQuit& operator=(const SignalQuit&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
