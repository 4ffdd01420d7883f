#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/session.h"

namespace tavlin {

// The session as the login manager (logind, org.freedesktop.login1) and the desktop's screen saver
// (org.freedesktop.ScreenSaver on the user's session bus) see it: locked while the session's
// LockedHint is set or the screen saver is active. Many X11 lockers never set LockedHint, so the
// screen saver counts too. Both are read at once and followed through their change signals on a
// thread of this object's own; a screen saver that leaves the bus no longer counts. Neither one on
// its bus means an unlocked screen. Wakes come from the login manager's PrepareForSleep(false).
// Linux has no secure keyboard entry of the kind the engine knows: it is never on. It needs the
// process's QCoreApplication (made on the main thread before it); without one it is unavailable.
class LogindSession final : public Session {
  public:
    struct Options {
        // The system bus when absent, else a D-Bus address such as "unix:path=...".
        std::optional<std::string> loginBusAddress;
        // The user's session bus when absent, else a D-Bus address.
        std::optional<std::string> screenSaverBusAddress;
    };

    LogindSession();
    explicit LogindSession(Options options);
    ~LogindSession() override;
    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

    bool available() const override;
    bool isScreenLocked() override;
    bool isSecureInputEnabled() override { return false; }
    SessionObserverID addLockObserver(LockChangeCallback callback) override;
    void removeLockObserver(SessionObserverID id) override;
    SessionObserverID addWakeObserver(WakeCallback callback) override;
    void removeWakeObserver(SessionObserverID id) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
