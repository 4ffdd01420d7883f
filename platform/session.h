#pragma once

#include <cstdint>
#include <functional>

namespace tavlin {

class Clock;

using SessionObserverID = uint64_t;

// The user's desktop session: whether its screen is locked, whether secure text entry is on, and
// when the machine wakes from sleep.
class Session {
  public:
    // Called with the new locked state on a thread of the service's own, with no lock of the service
    // held; only when the state changes.
    using LockChangeCallback = std::function<void(bool locked)>;
    // Called once the machine has woken from a suspend or hibernation, on a thread of the service's
    // own with no lock of the service held. Timers on the monotonic clock stood still meanwhile.
    using WakeCallback = std::function<void()>;

    virtual ~Session() = default;

    // Whether anything that can report a lock answers. When false the screen counts as unlocked.
    virtual bool available() const = 0;

    // Asks the system now. Locked when any source the session knows says so: a screen saver that
    // is active counts as locked, since a locker may show its password field without telling the
    // login manager.
    virtual bool isScreenLocked() = 0;
    // Whether an application has secure keyboard entry on.
    virtual bool isSecureInputEnabled() = 0;

    virtual SessionObserverID addLockObserver(LockChangeCallback callback) = 0;
    // Unknown ids are ignored. After it returns the callback is not called again.
    virtual void removeLockObserver(SessionObserverID id) = 0;

    // A session that cannot tell of wakes takes the observer and never calls it.
    virtual SessionObserverID addWakeObserver(WakeCallback callback) = 0;
    // Unknown ids are ignored. After it returns the callback is not called again.
    virtual void removeWakeObserver(SessionObserverID id) = 0;
};

// Waits until `session` reports its screen locked, for at most `seconds` on `clock`. A lock report
// ends the wait at once; between reports the session is asked again every `pollSeconds`, for
// sources that report nothing. True once locked; false when the time ran out. A clock moved by hand
// is waited for, not moved.
bool waitUntilScreenLocked(Session& session, Clock& clock, double seconds, double pollSeconds = 0.25);

}  // namespace tavlin
