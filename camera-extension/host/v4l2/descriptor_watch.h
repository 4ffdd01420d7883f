#pragma once

#include <functional>
#include <thread>

#include "base/owned_descriptor.h"

namespace tavlin::camhost {

// A thread of its own that waits for a descriptor and calls back each time it is ready, until stopped
// (through a pipe, so a stop never waits for the descriptor).
class DescriptorWatch {
  public:
    DescriptorWatch() = default;
    ~DescriptorWatch() { stop(); }
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    // Waits for `events` (POLLIN, POLLPRI) on `fd`, which must outlive the watch; `ready` returning
    // false, or an error on the descriptor, ends it. False when it could not start.
    bool start(int fd, short events, std::function<bool()> ready);
    // Ends the thread and waits for it; nothing is called afterwards.
    void stop();
    bool running() const { return thread_.joinable(); }

  private:
    OwnedDescriptor stopRead_;
    OwnedDescriptor stopWrite_;
    std::thread thread_;
};

}  // namespace tavlin::camhost
