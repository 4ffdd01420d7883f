#include "TavlinMac/system_ui/system_keys.h"

#include <utility>

#include "TavlinMac/injection/injection_engine.h"

namespace tavlin {

namespace {

class EngineSystemKeys final : public SystemKeys {
  public:
    explicit EngineSystemKeys(std::shared_ptr<std::weak_ptr<InjectionEngine>> slot)
        : slot_(std::move(slot)) {}

    void keyComboSync(const std::string& spec, int repeatCount) override {
        if (auto engine = lock()) engine->keyComboSync(spec, repeatCount);
    }
    bool keyCombo(const std::string& spec, int repeatCount) override {
        auto engine = lock();
        if (engine) engine->keyCombo(spec, repeatCount);
        return engine != nullptr;
    }
    void postKeyCombo(const std::string& spec, int repeatCount) override {
        if (auto engine = lock()) engine->hooks().keys->postKeyCombo(spec, repeatCount);
    }
    bool onKeyLane(std::function<void()> task) override {
        auto engine = lock();
        if (engine) engine->keyLane().async(std::move(task));
        return engine != nullptr;
    }

  private:
    std::shared_ptr<InjectionEngine> lock() const { return slot_ ? slot_->lock() : nullptr; }
    std::shared_ptr<std::weak_ptr<InjectionEngine>> slot_;
};

}  // namespace

std::shared_ptr<SystemKeys> makeEngineSystemKeys(std::shared_ptr<std::weak_ptr<InjectionEngine>> slot) {
    return std::make_shared<EngineSystemKeys>(std::move(slot));
}

}  // namespace tavlin
