#pragma once

#include <functional>
#include <thread>

#include "base/owned_descriptor.h"

namespace tavlin {

// Reads SIGTERM and SIGINT from a signalfd on a thread of its own and hands each one to a callback
// (which posts it to the main loop). The signals must be blocked in every thread before any thread
// starts (base/signal_blocking.h), so that only this reader ever sees them.
class SignalReader {
  public:
    explicit SignalReader(std::function<void(int)> onSignal);
    ~SignalReader();
    SignalReader(const SignalReader&) = delete;
    SignalReader& operator=(const SignalReader&) = delete;

    // False when the signalfd could not be made: the signals then stay blocked and unread.
    bool reading() const { return static_cast<bool>(signals_); }

  private:
    void run();

    std::function<void(int)> onSignal_;
    OwnedDescriptor signals_;
    OwnedDescriptor wake_;
    std::thread thread_;
};

}  // namespace tavlin
