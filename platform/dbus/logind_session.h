#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/session.h"

namespace tavlin {

// The session as the login manager (logind, org.freedesktop.login1) sees it: its LockedHint, read at
// once and followed through its change signals on a thread of this object's own. No login manager on
// the bus means an unlocked screen. Linux has no secure keyboard entry of the kind the engine knows:
// it is never on. It needs the process's QCoreApplication (made on the main thread before it); without
// one it is unavailable.
class LogindSession final : public Session {
  public:
    // The system bus, or the bus at `busAddress` (a D-Bus address such as "unix:path=...").
    explicit LogindSession(std::optional<std::string> busAddress = std::nullopt);
    ~LogindSession() override;
    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

    bool available() const override;
    bool isScreenLocked() override;
    bool isSecureInputEnabled() override { return false; }
    SessionObserverID addLockObserver(LockChangeCallback callback) override;
    void removeLockObserver(SessionObserverID id) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
