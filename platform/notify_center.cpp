#include "platform/notify_center.h"

#include <vector>

namespace tavlin::platform {

struct InProcessNotifyCenter::Registry {
    // Observers are called under `calling`, never under `mutex`, so an observer may post or observe;
    // removal takes `calling` and so waits out a call under way. Recursive: a post from an observer.
    std::recursive_mutex calling;
    std::mutex mutex;
    std::map<uint64_t, std::pair<std::string, std::shared_ptr<std::function<void()>>>> byID;
    uint64_t nextID = 0;
};

class InProcessNotifyCenter::Entry final : public Observation {
  public:
    Entry(std::weak_ptr<Registry> registry, uint64_t id) : registry_(std::move(registry)), id_(id) {}
    ~Entry() override {
        auto registry = registry_.lock();
        if (!registry) return;
        std::lock_guard calling(registry->calling);
        std::lock_guard lock(registry->mutex);
        registry->byID.erase(id_);
    }

  private:
    std::weak_ptr<Registry> registry_;
    uint64_t id_;
};

InProcessNotifyCenter::InProcessNotifyCenter() : registry_(std::make_shared<Registry>()) {}

void InProcessNotifyCenter::post(const std::string& name) {
    std::lock_guard calling(registry_->calling);
    std::vector<std::shared_ptr<std::function<void()>>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& [id, entry] : registry_->byID)
            if (entry.first == name) targets.push_back(entry.second);
    }
    for (const auto& target : targets) (*target)();
}

std::unique_ptr<NotifyCenter::Observation> InProcessNotifyCenter::observe(const std::string& name,
                                                                          std::function<void()> observer) {
    std::lock_guard lock(registry_->mutex);
    const uint64_t id = registry_->nextID++;
    registry_->byID.emplace(
        id, std::make_pair(name, std::make_shared<std::function<void()>>(std::move(observer))));
    return std::make_unique<Entry>(registry_, id);
}

}  // namespace tavlin::platform
