#pragma once

#include <memory>
#include <thread>

#include "base/main_thread.h"

namespace tavlin {

// A main-thread loop that a thread of its own serves while the object lives, for tests of code
// that reports on the main thread.
class MainLoopThread {
  public:
    MainLoopThread() : thread_([loop = loop_] { loop->run(); }) {}
    ~MainLoopThread() {
        loop_->stop();
        thread_.join();
    }
    MainLoopThread(const MainLoopThread&) = delete;
    MainLoopThread& operator=(const MainLoopThread&) = delete;

    const std::shared_ptr<MainThreadLoop>& loop() const { return loop_; }

  private:
    std::shared_ptr<MainThreadLoop> loop_ = std::make_shared<MainThreadLoop>();
    std::thread thread_;
};

}  // namespace tavlin
