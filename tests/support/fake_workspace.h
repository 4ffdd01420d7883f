#pragma once

#include <optional>
#include <vector>

#include "base/guarded.h"
#include "platform/workspace.h"
#include "platform/workspace_observers.h"

namespace tavlin {

// Scripted front and running applications. Activation makes the application the front one when it
// runs; reports go out on the thread that calls notifyActivation() or notifySpaceChange().
class FakeWorkspace final : public Workspace {
  public:
    explicit FakeWorkspace(std::optional<RunningApplication> front = std::nullopt);

    bool available() const override;
    std::optional<RunningApplication> frontmostApplication() override;

    std::vector<RunningApplication> runningApplications() override;
    bool activate(int32_t pid) override;
    ObserverID addActivationObserver(ChangeCallback callback) override;
    ObserverID addSpaceChangeObserver(ChangeCallback callback) override;
    void removeObserver(ObserverID id) override;
    // Records the location; refused ones answer an error.
    std::optional<std::string> openLocation(const std::filesystem::path& location) override;

    void setFrontmost(std::optional<RunningApplication> front);
    void setRunning(std::vector<RunningApplication> running);
    // The pids asked to activate, in order.
    std::vector<int32_t> activations() const;
    void notifyActivation();
    void notifySpaceChange();
    void setAvailable(bool available);
    int frontQueries() const;
    void refuseLocation(std::filesystem::path location);
    // Every location asked to open, refused ones included, in order.
    std::vector<std::filesystem::path> openedLocations() const;

  private:
    struct State {
        std::optional<RunningApplication> front;
        bool available = true;
        int frontQueries = 0;
        std::vector<RunningApplication> running;
        std::vector<int32_t> activations;
        std::vector<std::filesystem::path> refused;
        std::vector<std::filesystem::path> opened;
    };
    Guarded<State> state_;
    WorkspaceObservers observers_;
};

}  // namespace tavlin
