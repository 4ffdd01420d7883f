#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "platform/window_system.h"

namespace tavlin {

// A scripted window list and desktops. Requests are recorded as lines ("SWITCH 2", "SHOW_DESKTOP 1")
// and applied at once: switching changes the current desktop, showing the desktop changes its state.
class FakeWindowSystem final : public WindowSystem {
  public:
    bool available() const override;
    // The windows as set, front to back, filtered as asked.
    std::vector<WindowInfo> windowList(bool onScreenOnly, bool excludeDesktopElements) override;
    std::optional<int> desktopCount() override;
    std::optional<int> currentDesktop() override;
    bool switchToDesktop(int index) override;
    std::optional<bool> showingDesktop() override;
    bool setShowingDesktop(bool showing) override;
    // The visible frame set for that monitor, else the monitor itself.
    std::optional<Rect> visibleFrame(const Rect& monitor) override;

    void setAvailable(bool available);
    void setWindows(std::vector<WindowInfo> frontToBack);
    void setDesktops(std::optional<int> count, std::optional<int> current);
    void setShowing(std::optional<bool> showing);
    void setVisibleFrame(const Rect& monitor, std::optional<Rect> visible);

    std::vector<std::string> requests() const;
    int listQueries() const;

  private:
    struct State {
        bool available = true;
        std::vector<WindowInfo> windows;
        std::optional<int> count = 1, current = 0;
        std::optional<bool> showing = false;
        std::vector<std::pair<Rect, std::optional<Rect>>> visibleFrames;
        std::vector<std::string> requests;
        int listQueries = 0;
    };
    Guarded<State> state_;
};

}  // namespace tavlin
