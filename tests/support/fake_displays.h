#pragma once

#include <optional>
#include <vector>

#include "base/guarded.h"
#include "platform/displays.h"
#include "platform/observer_registry.h"

namespace tavlin {

// Scripted display list. Changes are reported only when the test calls emitChange(), on its thread.
class FakeDisplays final : public Displays {
  public:
    // One 1920×1080 main display at the origin.
    FakeDisplays();
    explicit FakeDisplays(std::vector<DisplayInfo> displays);

    bool available() const override;
    std::vector<DisplayInfo> activeDisplays() override;
    std::optional<DisplayInfo> mainDisplay() override;
    DisplayObserverID addChangeObserver(ChangeCallback callback) override;
    void removeChangeObserver(DisplayObserverID id) override;

    void setDisplays(std::vector<DisplayInfo> displays);
    // While unavailable the lists are empty.
    void setAvailable(bool available);
    void emitChange();

    // How often the display list was read.
    int listQueries() const;
    size_t observerCount() const;

  private:
    struct State {
        std::vector<DisplayInfo> displays;
        bool available = true;
        int listQueries = 0;
    };
    Guarded<State> state_;
    ObserverRegistry<> observers_;
};

// A display record for tests: id, bounds, main flag.
DisplayInfo makeDisplay(uint32_t id, Rect bounds, bool isMain = false);

}  // namespace tavlin
