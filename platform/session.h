#pragma once

#include <cstdint>
#include <functional>

namespace tavlin {

using SessionObserverID = uint64_t;

// The user's desktop session: whether its screen is locked and whether secure text entry is on.
class Session {
  public:
    // Called with the new locked state on a thread of the service's own, with no lock of the service
    // held; only when the state changes.
    using LockChangeCallback = std::function<void(bool locked)>;

    virtual ~Session() = default;

    // Whether a session manager answers. When false the screen counts as unlocked.
    virtual bool available() const = 0;

    // Asks the system now.
    virtual bool isScreenLocked() = 0;
    // Whether an application has secure keyboard entry on.
    virtual bool isSecureInputEnabled() = 0;

    virtual SessionObserverID addLockObserver(LockChangeCallback callback) = 0;
    // Unknown ids are ignored. After it returns the callback is not called again.
    virtual void removeLockObserver(SessionObserverID id) = 0;
};

}  // namespace tavlin
