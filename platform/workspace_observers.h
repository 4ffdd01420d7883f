#pragma once

#include "platform/observer_registry.h"
#include "platform/workspace.h"

namespace tavlin {

// The activation, desktop-change and stacking observers of a workspace backend, under one id space.
class WorkspaceObservers {
  public:
    using ID = Workspace::ObserverID;

    // The kind is the id's remainder by 3: activation 1, desktop change 2, stacking 0; none is 0.
    ID addActivation(Workspace::ChangeCallback callback) {
        return activation_.add(std::move(callback)) * 3 + 1;
    }
    ID addSpaceChange(Workspace::ChangeCallback callback) { return space_.add(std::move(callback)) * 3 + 2; }
    ID addStacking(Workspace::ChangeCallback callback) { return stacking_.add(std::move(callback)) * 3; }
    void remove(ID id) {
        if (id == 0) return;
        switch (id % 3) {
            case 1: activation_.remove(id / 3); break;
            case 2: space_.remove(id / 3); break;
            default: stacking_.remove(id / 3); break;
        }
    }

    void notifyActivation() { activation_.notify(); }
    void notifySpaceChange() { space_.notify(); }
    void notifyStacking() { stacking_.notify(); }

  private:
    ObserverRegistry<> activation_;
    ObserverRegistry<> space_;
    ObserverRegistry<> stacking_;
};

}  // namespace tavlin
