#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavlin {

class InjectionEngine;

// The engine's key posting as the system actions use it.
class SystemKeys {
  public:
    virtual ~SystemKeys() = default;
    // Posts the combination on the key lane and returns once it has been posted.
    virtual void keyComboSync(const std::string& spec, int repeatCount) = 0;
    // Queues the combination on the key lane and returns at once; false when there is no engine to
    // take it.
    virtual bool keyCombo(const std::string& spec, int repeatCount) = 0;
    // Posts the combination on the calling thread.
    virtual void postKeyCombo(const std::string& spec, int repeatCount) = 0;
    // Runs `task` on the key lane, after what is queued there; false, and the task dropped, when
    // there is no engine.
    virtual bool onKeyLane(std::function<void()> task) = 0;
};

// The keys of the engine `slot` points at once it exists; before that (and after it is gone) nothing
// is posted and lane work is dropped.
std::shared_ptr<SystemKeys> makeEngineSystemKeys(std::shared_ptr<std::weak_ptr<InjectionEngine>> slot);

}  // namespace tavlin
