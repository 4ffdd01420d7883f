#include "base/clock.h"

#include <time.h>

#include <cmath>
#include <thread>

namespace tavlin {

std::unique_ptr<Clock::Subscription> Clock::observeMoves(std::function<void()>) {
    return nullptr;
}

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::boottime() const {
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return monotonic();
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void SystemClock::sleep(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

class ManualClock::ObserverSubscription final : public Clock::Subscription {
public:
    ObserverSubscription(std::shared_ptr<Observers> observers, uint64_t id)
        : observers_(std::move(observers)), id_(id) {}
    ~ObserverSubscription() override {
        std::lock_guard lock(observers_->mutex);
        observers_->byID.erase(id_);
    }

private:
    std::shared_ptr<Observers> observers_;
    uint64_t id_;
};

void ManualClock::advance(double seconds) {
    {
        std::lock_guard lock(mutex_);
        wall_ += seconds;
        mono_ += seconds;
        boot_ += seconds;
    }
    notifyMoved();
}

void ManualClock::suspend(double seconds) {
    {
        std::lock_guard lock(mutex_);
        wall_ += seconds;
        boot_ += seconds;
    }
    notifyMoved();
}

void ManualClock::setNow(double wall) {
    {
        std::lock_guard lock(mutex_);
        wall_ = wall;
    }
    notifyMoved();
}

std::unique_ptr<Clock::Subscription> ManualClock::observeMoves(std::function<void()> moved) {
    std::lock_guard lock(observers_->mutex);
    const uint64_t id = observers_->nextID++;
    observers_->byID.emplace(id, std::move(moved));
    return std::make_unique<ObserverSubscription>(observers_, id);
}

void ManualClock::notifyMoved() {
    std::lock_guard lock(observers_->mutex);
    for (const auto& [id, moved] : observers_->byID) moved();
}

}  // namespace tavlin
