#pragma once

#include "platform/displays.h"
#include "platform/event_poster.h"
#include "platform/session.h"
#include "platform/workspace.h"

namespace tavlin {

// Stand-ins for platform services an engine was built without: nothing is posted, there are no
// displays and no front application, and the screen counts as unlocked.

class UnavailableEventPoster final : public EventPoster {
  public:
    bool available() const override { return false; }
    void post(const MouseEvent&) override {}
    void post(const ScrollEvent&) override {}
    void post(const KeyEvent&) override {}
    void post(const SystemDefinedEvent&) override {}
    void warp(Point) override {}
    std::optional<Point> pointerLocation() override { return std::nullopt; }
};

class UnavailableDisplays final : public Displays {
  public:
    bool available() const override { return false; }
    std::vector<DisplayInfo> activeDisplays() override { return {}; }
    std::optional<DisplayInfo> mainDisplay() override { return std::nullopt; }
    DisplayObserverID addChangeObserver(ChangeCallback) override { return 0; }
    void removeChangeObserver(DisplayObserverID) override {}
};

class UnavailableSession final : public Session {
  public:
    bool available() const override { return false; }
    bool isScreenLocked() override { return false; }
    bool isSecureInputEnabled() override { return false; }
    SessionObserverID addLockObserver(LockChangeCallback) override { return 0; }
    void removeLockObserver(SessionObserverID) override {}
    SessionObserverID addWakeObserver(WakeCallback) override { return 0; }
    void removeWakeObserver(SessionObserverID) override {}
};

class UnavailableWorkspace final : public Workspace {
  public:
    bool available() const override { return false; }
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
};

}  // namespace tavlin
