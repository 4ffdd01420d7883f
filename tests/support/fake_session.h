#pragma once

#include "base/guarded.h"
#include "platform/session.h"
#include "platform/observer_registry.h"

namespace tavlin {

// Scripted session: setLocked() changes the answer and, when the state changes, tells the observers
// on the caller's thread; wake() tells the wake observers, as after a suspend.
class FakeSession final : public Session {
  public:
    explicit FakeSession(bool locked = false);

    bool available() const override;
    bool isScreenLocked() override;
    bool isSecureInputEnabled() override;
    SessionObserverID addLockObserver(LockChangeCallback callback) override;
    void removeLockObserver(SessionObserverID id) override;
    SessionObserverID addWakeObserver(WakeCallback callback) override;
    void removeWakeObserver(SessionObserverID id) override;

    void setLocked(bool locked);
    void wake();
    // Changes the answer of isScreenLocked() without telling anyone, as after a missed notification.
    void setLockedSilently(bool locked);
    void setSecureInput(bool enabled);
    void setAvailable(bool available);

    int lockQueries() const;
    size_t observerCount() const;
    size_t wakeObserverCount() const;

  private:
    struct State {
        bool locked = false;
        bool secureInput = false;
        bool available = true;
        int lockQueries = 0;
    };
    Guarded<State> state_;
    ObserverRegistry<bool> observers_;
    ObserverRegistry<> wakeObservers_;
};

}  // namespace tavlin
