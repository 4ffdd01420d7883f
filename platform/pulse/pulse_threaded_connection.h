#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_time_event;
struct pa_stream;

namespace tavlin {

// One connection to the sound server, served by a pa_threaded_mainloop on a thread of its own: the
// connection for streams and change events, shared by the microphone's host, the device view and the
// speaker capture (the call-pumped PulseAudio runs nothing between calls, so it serves no stream).
//
// libpulse calls into the context and its streams are made with the loop's lock held (Lock); stream
// and event callbacks run on the loop's thread with the lock already held and must not take it.
class PulseThreadedConnection {
  public:
    struct Options {
        // The server libpulse finds by itself ($PULSE_SERVER, the user's socket) when absent.
        std::optional<std::string> server;
        std::chrono::milliseconds timeout{2000};
        std::string clientName = "Tavlin";
        // After an established connection breaks, how often to try again until the server is back.
        std::chrono::milliseconds retry{500};
    };

    PulseThreadedConnection();
    explicit PulseThreadedConnection(Options options);
    // Stops the loop's thread and disconnects; users have ended their streams before.
    ~PulseThreadedConnection();
    PulseThreadedConnection(const PulseThreadedConnection&) = delete;
    PulseThreadedConnection& operator=(const PulseThreadedConnection&) = delete;

    // Connects once (again after a broken link); false when no server answers within the time-out. An
    // attempt already under way (another caller's, or the reconnect's) is waited for, not replaced: only
    // a failed attempt, or one that has been connecting for longer than the time-out, makes way.
    bool connect();
    // Ready and subscribed to the change events.
    bool connected();

    // The loop's lock, for calls into libpulse from other threads. Recursive use is not allowed.
    class Lock {
      public:
        explicit Lock(PulseThreadedConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // Use under Lock or on the loop's thread. Once a connection has been tried this is never null: a
    // failed attempt stays the context until the next one replaces it, so calls through it fail
    // cleanly instead of reaching libpulse with a null context. Look it up again after every wait.
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return loop_; }
    bool onLoopThread() const;

    // Under Lock: waits for `operation` to finish (its callback signals the loop) or the time-out, which
    // cancels it so that no callback outlives its caller's reply. Takes over the reference.
    bool await(pa_operation* operation);
    // Under Lock: waits until `done` holds, woken by signal(); false on time-out.
    bool waitUntil(const std::function<bool()>& done);
    // From a callback on the loop's thread: wakes the waiters.
    void signal();

    // Change events of the server (facility and type bits of pa_subscription_event_type, index), on the
    // loop's thread. The connection subscribes to sinks, sources, their streams and the server.
    using EventListener = std::function<void(uint32_t event, uint32_t index)>;
    uint64_t addEventListener(EventListener listener);
    void removeEventListener(uint64_t id);

    // Whether the server is there, on the loop's thread: false when an established connection breaks,
    // true whenever the connection becomes ready (again). Once connected, the connection tries again by
    // itself after a break, every `Options::retry`, and subscribes to the change events afresh.
    using PresenceListener = std::function<void(bool present)>;
    uint64_t addPresenceListener(PresenceListener listener);
    void removePresenceListener(uint64_t id);

    // Under Lock or on the loop's thread: silences the stream's callbacks, disconnects it, drops the
    // reference and clears the pointer; nothing of the stream calls back afterwards. A null stream is left.
    static void releaseStream(pa_stream*& stream);

  private:
    void dropContextLocked();
    bool readyLocked() const;
    bool attemptUnderWayLocked() const;
    void setPresent(bool present);
    void scheduleRetry();
    void retryNow();
    // Creates a context in place of the current one and starts connecting it; false when that fails at
    // once (the failed context then stays current) or no context could be made (the old one stays).
    bool startContextLocked();
    static void contextStateChanged(pa_context* context, void* self);
    static void subscribed(pa_context* context, int success, void* self);
    static void subscriptionEvent(pa_context* context, int event, uint32_t index, void* self);

    Options options_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Under the loop's lock.
    std::map<uint64_t, EventListener> listeners_;
    std::map<uint64_t, PresenceListener> presenceListeners_;
    uint64_t nextListener_ = 1;
    bool present_ = false;
    bool everConnected_ = false;
    bool subscribed_ = false;    // the current context is ready and hears the change events
    uint64_t attemptStart_ = 0;  // when the current context began connecting (pa_rtclock_now)
    pa_time_event* retry_ = nullptr;
};

}  // namespace tavlin
