#pragma once

#include "base/main_thread.h"

namespace tavlin {

// The main thread of a process whose loop is Qt's (the application object's thread), for programs that
// have no main actor of their own.
class QtMainThreadDispatcher final : public MainThreadDispatcher {
  public:
    bool isMainThread() const override;
    void post(std::function<void()> task) override;
};

}  // namespace tavlin
