#pragma once

#include "platform/observer_registry.h"
#include "platform/workspace.h"

namespace tavlin {

// The activation and desktop-change observers of a workspace backend, under one id space.
class WorkspaceObservers {
  public:
    using ID = Workspace::ObserverID;

    // Activation ids are odd, desktop-change ids even; none is 0.
    ID addActivation(Workspace::ChangeCallback callback) {
        return activation_.add(std::move(callback)) * 2 + 1;
    }
    ID addSpaceChange(Workspace::ChangeCallback callback) { return space_.add(std::move(callback)) * 2; }
    void remove(ID id) {
        if (id == 0) return;
        (id % 2 ? activation_ : space_).remove(id / 2);
    }

    void notifyActivation() { activation_.notify(); }
    void notifySpaceChange() { space_.notify(); }

  private:
    ObserverRegistry<> activation_;
    ObserverRegistry<> space_;
};

}  // namespace tavlin
