#pragma once

#include <memory>

#include "TavlinMac/shell/main_actor.h"
#include "base/main_thread.h"

namespace tavlin {

// The main actor on Qt's event loop, also the process's main-thread dispatcher. Create it on the main
// thread after the application object.
class QtMainActor final : public MainActor, public MainThreadDispatcher {
  public:
    QtMainActor();
    ~QtMainActor() override;

    void post(Task task) override;
    std::shared_ptr<Timer> postAfter(double seconds, Task task) override;
    std::shared_ptr<Timer> postAfterPrecisely(double seconds, Task task) override;
    bool isMainThread() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
