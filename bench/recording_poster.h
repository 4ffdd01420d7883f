// A poster for the engine benches: keeps the last event of each kind and counts them, without growing.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/event_poster.h"

namespace bench_support {

class RecordingPoster final : public tavlin::EventPoster {
  public:
    bool available() const override { return true; }
    void post(const tavlin::MouseEvent& event) override {
        lastMouse = event;
        posted.fetch_add(1, std::memory_order_relaxed);
    }
    void post(const tavlin::ScrollEvent& event) override {
        lastScroll = event;
        posted.fetch_add(1, std::memory_order_relaxed);
    }
    void post(const tavlin::KeyEvent&) override {}
    void post(const tavlin::SystemDefinedEvent&) override {}
    void warp(tavlin::Point to) override {
        std::lock_guard lock(mutex_);
        pointer_ = to;
    }
    // Read from other lanes than the one that posts.
    std::optional<tavlin::Point> pointerLocation() override {
        std::lock_guard lock(mutex_);
        return pointer_;
    }

    tavlin::MouseEvent lastMouse;
    tavlin::ScrollEvent lastScroll;
    std::atomic<long> posted{0};

  private:
    std::mutex mutex_;
    tavlin::Point pointer_{500, 300};
};

}  // namespace bench_support
