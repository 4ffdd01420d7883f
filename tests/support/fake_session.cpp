#include "tests/support/fake_session.h"

namespace tavlin {

FakeSession::FakeSession(bool locked) {
    setLockedSilently(locked);
}

bool FakeSession::available() const {
    return state_.withLock([](const State& s) { return s.available; });
}

bool FakeSession::isScreenLocked() {
    return state_.withLock([](State& s) {
        ++s.lockQueries;
        return s.available && s.locked;
    });
}

bool FakeSession::isSecureInputEnabled() {
    return state_.withLock([](const State& s) { return s.secureInput; });
}

SessionObserverID FakeSession::addLockObserver(LockChangeCallback callback) {
    return observers_.add(std::move(callback));
}

void FakeSession::removeLockObserver(SessionObserverID id) {
    observers_.remove(id);
}

SessionObserverID FakeSession::addWakeObserver(WakeCallback callback) {
    return wakeObservers_.add(std::move(callback));
}

void FakeSession::removeWakeObserver(SessionObserverID id) {
    wakeObservers_.remove(id);
}

void FakeSession::wake() {
    wakeObservers_.notify();
}

void FakeSession::setLocked(bool locked) {
    const bool changed = state_.withLock([&](State& s) {
        const bool was = s.locked;
        s.locked = locked;
        return was != locked;
    });
    if (changed) observers_.notify(locked);
}

void FakeSession::setLockedSilently(bool locked) {
    state_.withLock([&](State& s) { s.locked = locked; });
}

void FakeSession::setSecureInput(bool enabled) {
    state_.withLock([&](State& s) { s.secureInput = enabled; });
}

void FakeSession::setAvailable(bool available) {
    state_.withLock([&](State& s) { s.available = available; });
}

int FakeSession::lockQueries() const {
    return state_.withLock([](const State& s) { return s.lockQueries; });
}

size_t FakeSession::observerCount() const {
    return observers_.size();
}

size_t FakeSession::wakeObserverCount() const {
    return wakeObservers_.size();
}

}  // namespace tavlin
