#pragma once

#include <optional>

#include "base/guarded.h"
#include "platform/workspace.h"

namespace tavlin {

// Scripted front application.
class FakeWorkspace final : public Workspace {
  public:
    explicit FakeWorkspace(std::optional<RunningApplication> front = std::nullopt);

    bool available() const override;
    std::optional<RunningApplication> frontmostApplication() override;

    void setFrontmost(std::optional<RunningApplication> front);
    void setAvailable(bool available);
    int frontQueries() const;

  private:
    struct State {
        std::optional<RunningApplication> front;
        bool available = true;
        int frontQueries = 0;
    };
    Guarded<State> state_;
};

}  // namespace tavlin
