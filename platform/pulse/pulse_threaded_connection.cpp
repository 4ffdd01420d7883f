#include "platform/pulse/pulse_threaded_connection.h"

#include <pulse/pulseaudio.h>

#include <vector>

namespace tavlin {

namespace {

const auto subscriptionMask =
    pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                           PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);

struct Deadline {
    PulseThreadedConnection* connection;
    bool passed = false;
};

}  // namespace

PulseThreadedConnection::PulseThreadedConnection() : PulseThreadedConnection(Options{}) {}

PulseThreadedConnection::PulseThreadedConnection(Options options) : options_(std::move(options)) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

PulseThreadedConnection::~PulseThreadedConnection() {
    if (!loop_) return;
    {
        Lock lock(*this);
        if (retry_) pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
        retry_ = nullptr;
        dropContextLocked();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

PulseThreadedConnection::Lock::Lock(PulseThreadedConnection& connection) : loop_(connection.loop_) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
}

PulseThreadedConnection::Lock::~Lock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
}

bool PulseThreadedConnection::onLoopThread() const {
    return loop_ && pa_threaded_mainloop_in_thread(loop_);
}

void PulseThreadedConnection::dropContextLocked() {
    subscribed_ = false;
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseThreadedConnection::readyLocked() const {
    return context_ && subscribed_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseThreadedConnection::attemptUnderWayLocked() const {
    if (!context_ || readyLocked() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
    const auto limit =
        pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(options_.timeout).count());
    return pa_rtclock_now() - attemptStart_ < limit;
}

bool PulseThreadedConnection::connected() {
    if (!loop_) return false;
    Lock lock(*this);
    return readyLocked();
}

bool PulseThreadedConnection::connect() {
    if (!loop_) return false;
    Lock lock(*this);
    if (readyLocked()) return true;
    if (!attemptUnderWayLocked() && !startContextLocked()) return false;
    // The wait lets go of the lock: the context may be replaced meanwhile, so each look reads it afresh.
    waitUntil([&] { return readyLocked() || !attemptUnderWayLocked(); });
    return readyLocked();
}

void PulseThreadedConnection::setPresent(bool present) {
    if (present) everConnected_ = true;
    if (present == present_) return;
    present_ = present;
    // A listener may remove itself while it runs: walk a copy of the ids.
    std::vector<uint64_t> ids;
    for (const auto& entry : presenceListeners_) ids.push_back(entry.first);
    for (uint64_t id : ids) {
        auto it = presenceListeners_.find(id);
        if (it == presenceListeners_.end()) continue;
        const PresenceListener listener = it->second;
        listener(present);
    }
}

void PulseThreadedConnection::scheduleRetry() {
    if (retry_ || !loop_) return;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(options_.retry).count()));
    retry_ = pa_threaded_mainloop_get_api(loop_)->time_new(
        pa_threaded_mainloop_get_api(loop_), &when,
        [](pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
            auto* connection = static_cast<PulseThreadedConnection*>(self);
            api->time_free(event);
            connection->retry_ = nullptr;
            connection->retryNow();
        },
        this);
}

void PulseThreadedConnection::retryNow() {
    // On the loop's thread: start a connection without waiting; its state callback finishes it. One
    // that is ready, or still connecting because a caller of connect() started it, is left alone.
    if (readyLocked() || attemptUnderWayLocked()) return;
    // One refused at once schedules the next try from its state callback.
    if (!startContextLocked()) scheduleRetry();
}

bool PulseThreadedConnection::startContextLocked() {
    pa_context* fresh = pa_context_new(pa_threaded_mainloop_get_api(loop_), options_.clientName.c_str());
    if (!fresh) return false;
    dropContextLocked();
    context_ = fresh;
    attemptStart_ = pa_rtclock_now();
    pa_context_set_state_callback(context_, contextStateChanged, this);
    const char* server = options_.server ? options_.server->c_str() : nullptr;
    // A refused connection fails inside this call and says so through the state callback. The failed
    // context stays current, so that calls made through it meanwhile fail cleanly.
    return pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

bool PulseThreadedConnection::waitUntil(const std::function<bool()>& done) {
    if (done()) return true;
    if (!context_) return false;
    // A timer on the loop wakes the wait when the time is up.
    Deadline deadline{this};
    const pa_usec_t when =
        pa_rtclock_now() +
        pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(options_.timeout).count());
    pa_time_event* timer = pa_context_rttime_new(
        context_, when,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* d = static_cast<Deadline*>(data);
            d->passed = true;
            d->connection->signal();
        },
        &deadline);
    while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
}

bool PulseThreadedConnection::await(pa_operation* operation) {
    if (!operation) return false;
    const bool finished =
        waitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!finished) pa_operation_cancel(operation);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return finished && done;
}

void PulseThreadedConnection::signal() {
    pa_threaded_mainloop_signal(loop_, 0);
}

uint64_t PulseThreadedConnection::addEventListener(EventListener listener) {
    const bool inThread = onLoopThread();
    if (!inThread && loop_) pa_threaded_mainloop_lock(loop_);
    const uint64_t id = nextListener_++;
    listeners_[id] = std::move(listener);
    if (!inThread && loop_) pa_threaded_mainloop_unlock(loop_);
    return id;
}

uint64_t PulseThreadedConnection::addPresenceListener(PresenceListener listener) {
    const bool inThread = onLoopThread();
    if (!inThread && loop_) pa_threaded_mainloop_lock(loop_);
    const uint64_t id = nextListener_++;
    presenceListeners_[id] = std::move(listener);
    if (!inThread && loop_) pa_threaded_mainloop_unlock(loop_);
    return id;
}

void PulseThreadedConnection::removePresenceListener(uint64_t id) {
    const bool inThread = onLoopThread();
    if (!inThread && loop_) pa_threaded_mainloop_lock(loop_);
    presenceListeners_.erase(id);
    if (!inThread && loop_) pa_threaded_mainloop_unlock(loop_);
}

void PulseThreadedConnection::removeEventListener(uint64_t id) {
    const bool inThread = onLoopThread();
    if (!inThread && loop_) pa_threaded_mainloop_lock(loop_);
    listeners_.erase(id);
    if (!inThread && loop_) pa_threaded_mainloop_unlock(loop_);
}

void PulseThreadedConnection::contextStateChanged(pa_context* context, void* self) {
    auto* connection = static_cast<PulseThreadedConnection*>(self);
    connection->signal();
    if (context != connection->context_) return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Ready counts once the change events are asked for, so that no user sees the connection ready
        // and then waits for events nobody asked for.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context* c, pa_subscription_event_type_t event, uint32_t index, void* data) {
                subscriptionEvent(c, int(event), index, data);
            },
            connection);
        if (pa_operation* operation = pa_context_subscribe(context, subscriptionMask, subscribed, connection))
            pa_operation_unref(operation);
        else
            pa_context_disconnect(context);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // The server left, or an attempt found it still gone.
        connection->subscribed_ = false;
        connection->setPresent(false);
        if (connection->everConnected_) connection->scheduleRetry();
    }
}

void PulseThreadedConnection::subscribed(pa_context* context, int success, void* self) {
    auto* connection = static_cast<PulseThreadedConnection*>(self);
    connection->signal();
    if (context != connection->context_) return;
    if (!success) {
        // Without the events the connection is of no use: end it, and its state callback goes on.
        pa_context_disconnect(context);
        return;
    }
    connection->subscribed_ = true;
    connection->setPresent(true);
}

void PulseThreadedConnection::subscriptionEvent(pa_context*, int event, uint32_t index, void* self) {
    auto* connection = static_cast<PulseThreadedConnection*>(self);
    // A listener may remove itself while it runs: walk a copy of the ids.
    std::vector<uint64_t> ids;
    for (const auto& entry : connection->listeners_) ids.push_back(entry.first);
    for (uint64_t id : ids) {
        auto it = connection->listeners_.find(id);
        if (it != connection->listeners_.end()) {
            const EventListener listener = it->second;
            listener(uint32_t(event), index);
        }
    }
}

void PulseThreadedConnection::releaseStream(pa_stream*& stream) {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

}  // namespace tavlin
