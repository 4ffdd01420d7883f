#include "platform/pulse/pulse_system_audio_capture.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/version.h"
#include "platform/pulse/pulse_marks.h"
#include "platform/pulse/pulse_threaded_connection.h"

namespace tavlin {

namespace {

struct ServerReply {
    PulseThreadedConnection* connection;
    std::string defaultSink;
};

struct SinkReply {
    PulseThreadedConnection* connection;
    bool found = false;
    uint32_t index = 0;
    uint32_t rate = 0;
    uint32_t ownerModule = PA_INVALID_INDEX;
};

struct SuccessReply {
    PulseThreadedConnection* connection;
    bool success = false;
};

struct IndexReply {
    PulseThreadedConnection* connection;
    uint32_t index = PA_INVALID_INDEX;
};

bool isOwnStream(const pa_proplist* properties) {
    const char* pid = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    return pid && std::strtol(pid, nullptr, 10) == long(getpid());
}

std::string contextError(PulseThreadedConnection& connection) {
    return pa_strerror(connection.context() ? pa_context_errno(connection.context()) : PA_ERR_CONNECTIONREFUSED);
}

// Under the connection's lock.
std::string defaultSinkName(PulseThreadedConnection& connection) {
    ServerReply reply{&connection, {}};
    pa_operation* operation = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<ServerReply*>(data);
            if (info && info->default_sink_name) r->defaultSink = info->default_sink_name;
            r->connection->signal();
        },
        &reply);
    if (!connection.await(operation)) return {};
    return reply.defaultSink;
}

SinkReply sinkNamed(PulseThreadedConnection& connection, const std::string& name) {
    SinkReply reply{&connection};
    pa_operation* operation = pa_context_get_sink_info_by_name(
        connection.context(), name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* r = static_cast<SinkReply*>(data);
            if (eol == 0 && info) {
                r->found = true;
                r->index = info->index;
                r->rate = info->sample_spec.rate;
                r->ownerModule = info->owner_module;
            }
            if (eol != 0) r->connection->signal();
        },
        &reply);
    if (!connection.await(operation)) return SinkReply{&connection};
    return reply;
}

// One sink as the capture judges it.
struct SinkEntry {
    std::string name;
    uint32_t index = 0;
    uint32_t ownerModule = PA_INVALID_INDEX;
    bool ourMuteSink = false;  // a mute sink of this program, this build's or an older one's
    bool programSink = false;  // any sink of this program: never the output captured
};

// Under the connection's lock; none when the list cannot be read.
std::optional<std::vector<SinkEntry>> listSinks(PulseThreadedConnection& connection) {
    struct Reply {
        PulseThreadedConnection* connection;
        std::vector<SinkEntry> sinks;
        bool failed = false;
    } reply{&connection, {}};
    pa_operation* operation = pa_context_get_sink_info_list(
        connection.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (eol < 0) r->failed = true;
            if (eol == 0 && info) {
                SinkEntry entry;
                entry.name = info->name ? info->name : "";
                entry.index = info->index;
                entry.ownerModule = info->owner_module;
                entry.ourMuteSink = pulse_marks::isOurMuteSink(info->name, info->description, info->proplist);
                entry.programSink = pulse_marks::isProgramSink(info->name, info->description, info->proplist);
                r->sinks.push_back(std::move(entry));
            }
            if (eol != 0) r->connection->signal();
        },
        &reply);
    if (!connection.await(operation) || reply.failed) return std::nullopt;
    // A sink whose monitor feeds a source of ours (the microphone's feed) is ours too, marked or not.
    struct Masters {
        PulseThreadedConnection* connection;
        std::vector<std::string> monitors;
        bool failed = false;
    } masters{&connection, {}};
    operation = pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* r = static_cast<Masters*>(data);
            if (eol < 0) r->failed = true;
            if (eol == 0 && info && pulse_marks::hasProgramMark(info->proplist)) {
                if (const char* master = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE))
                    r->monitors.push_back(master);
            }
            if (eol != 0) r->connection->signal();
        },
        &masters);
    if (!connection.await(operation) || masters.failed) return std::nullopt;
    for (SinkEntry& sink : reply.sinks)
        for (const std::string& monitor : masters.monitors)
            if (monitor == sink.name + ".monitor") sink.programSink = true;
    return std::move(reply.sinks);
}

// The output system sound is captured from: the server's default unless that is a sink of this program
// (the server may pick one as its default when the user's goes away), then the one last known, then the
// first sink of some other owner. Empty when there is none.
std::string userOutput(const std::vector<SinkEntry>& sinks, const std::string& serverDefault,
                       const std::string& known) {
    auto usable = [&](const std::string& name) {
        for (const SinkEntry& sink : sinks)
            if (sink.name == name) return !sink.programSink;
        return false;
    };
    if (!serverDefault.empty() && usable(serverDefault)) return serverDefault;
    if (!known.empty() && usable(known)) return known;
    for (const SinkEntry& sink : sinks)
        if (!sink.programSink) return sink.name;
    return {};
}

// Under the connection's lock: the sink that `module` made, none when there is none or the list cannot be
// read.
std::optional<SinkEntry> sinkOfModule(PulseThreadedConnection& connection, uint32_t module) {
    const auto sinks = listSinks(connection);
    if (!sinks) return std::nullopt;
    for (const SinkEntry& sink : *sinks)
        if (sink.ownerModule == module) return sink;
    return std::nullopt;
}

bool succeeded(PulseThreadedConnection& connection, pa_operation* operation, SuccessReply& reply) {
    return connection.await(operation) && reply.success;
}

void successCallback(pa_context*, int success, void* data) {
    auto* r = static_cast<SuccessReply*>(data);
    r->success = success != 0;
    r->connection->signal();
}

bool unloadModule(PulseThreadedConnection& connection, uint32_t module) {
    SuccessReply reply{&connection};
    return succeeded(connection, pa_context_unload_module(connection.context(), module, successCallback, &reply),
                     reply);
}

}  // namespace

// One record stream on a sink's monitor; with a mute sink of its own while it mutes.
class PulseSystemAudioCapture::Tap final : public SystemAudioTap {
  public:
    Tap(PulseSystemAudioCapture& owner, BufferListCallback onBuffers, uint32_t rate)
        : owner_(owner), onBuffers_(std::move(onBuffers)), rate_(rate) {}
    ~Tap() override {
        // A tap that failed to start has released everything under its caller's lock already.
        if (!stream_ && !muting_) return;
        PulseThreadedConnection::Lock lock(owner_.connection_);
        release();
    }

    std::optional<AudioStreamDescription> sourceFormat() override {
        AudioStreamDescription format;
        format.sampleRate = rate_;
        format.formatID = 1;
        format.isFloat = true;
        format.bitsPerChannel = 32;
        format.bytesPerFrame = 8;
        format.channelsPerFrame = 2;
        return format;
    }
    // A live record stream keeps the sink it records: muting changes rebuild the tap.
    bool retargetMute(bool) override { return false; }

    // Under the connection's lock: records `source`; false, with nothing left, on failure.
    bool start(const std::string& source, uint32_t bufferFrames, std::string& error) {
        PulseThreadedConnection& connection = owner_.connection_;
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate_, 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        // Marked as ours, so that it is never taken for a program recording from the device.
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, pulse_marks::captureProperty, "system-sound");
        stream_ = pa_stream_new_with_proplist(connection.context(), "Tavlin system sound", &spec, &map, properties);
        pa_proplist_free(properties);
        if (!stream_) {
            error = contextError(connection);
            return false;
        }
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<Tap*>(self)->owner_.connection_.signal(); }, this);
        pa_stream_set_read_callback(stream_, read, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = UINT32_MAX;
        attributes.fragsize = bufferFrames ? bufferFrames * 8 : UINT32_MAX;
        attributes.tlength = attributes.prebuf = attributes.minreq = UINT32_MAX;
        // Pinned: the server never moves it to another source (the default input, say). When the source
        // goes, so does the stream; a default-output change rebuilds the tap on the new output.
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
            error = contextError(connection);
            release();
            return false;
        }
        const bool settled = connection.waitUntil([&] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            error = settled ? contextError(connection) : pa_strerror(PA_ERR_TIMEOUT);
            release();
            return false;
        }
        return true;
    }
    void setMuting(bool muting) { muting_ = muting; }

  private:
    void release() {
        PulseThreadedConnection::releaseStream(stream_);
        if (muting_) owner_.endMuting();
        muting_ = false;
    }

    static void read(pa_stream* stream, size_t, void* data) {
        auto* self = static_cast<Tap*>(data);
        for (;;) {
            const void* bytes = nullptr;
            size_t size = 0;
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
            // A hole (no data) is dropped like a buffer.
            if (bytes) {
                const AudioBufferView view{bytes, uint32_t(size), 2};
                self->onBuffers_({&view, 1});
            }
            pa_stream_drop(stream);
        }
    }

    PulseSystemAudioCapture& owner_;
    BufferListCallback onBuffers_;
    uint32_t rate_;
    pa_stream* stream_ = nullptr;
    bool muting_ = false;

    friend class PulseSystemAudioCapture;
};

PulseSystemAudioCapture::PulseSystemAudioCapture(PulseThreadedConnection& connection)
    : connection_(connection), sweepQueue_(std::make_unique<SerialQueue>("tavlin.pulse.leftovers")) {
    eventListener_ =
        connection_.addEventListener([this](uint32_t event, uint32_t index) { serverEvent(event, index); });
    // A program started before the sound server finds leftovers only once it can reach it.
    presenceListener_ = connection_.addPresenceListener([this](bool present) {
        if (present && sweepOwed_.load()) sweepQueue_->async([this] { removeOwedLeftovers(); });
    });
}

PulseSystemAudioCapture::~PulseSystemAudioCapture() {
    connection_.removePresenceListener(presenceListener_);
    // A removal under way ends first; one still waiting does nothing.
    sweepOwed_.store(false);
    sweepQueue_.reset();
    PulseThreadedConnection::Lock lock(connection_);
    connection_.removeEventListener(eventListener_);
    for (auto& [operation, query] : pending_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    pending_.clear();
    listeners_.clear();
}

std::string PulseSystemAudioCapture::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

SystemAudioCapture::StartResult PulseSystemAudioCapture::fail(std::string text) {
    std::lock_guard lock(errorMutex_);
    lastError_ = text;
    return {nullptr, std::move(text)};
}

SystemAudioCapture::StartResult PulseSystemAudioCapture::start(const TapParameters& parameters,
                                                               BufferListCallback onBuffers, FormatChanged) {
    if (!onBuffers) return fail(pa_strerror(PA_ERR_INVALID));
    // Before the connection: its first success may post the removal of leftovers, which then waits.
    std::unique_lock<std::mutex> order(sweepOrder_, std::defer_lock);
    if (parameters.muteHost) order.lock();
    if (!connection_.connect()) return fail(pa_strerror(PA_ERR_CONNECTIONREFUSED));
    std::unique_ptr<Tap> tap;
    {
        PulseThreadedConnection::Lock lock(connection_);
        // A start only picks its output: leftovers of a killed run are removed apart, never while a muting
        // start runs (every wait here lets the other users of the connection in).
        const std::string defaultSink = chooseOutput();
        if (defaultSink.empty()) return fail(pa_strerror(PA_ERR_NOENTITY));
        knownDefaultSink_ = defaultSink;
        const SinkReply sink = sinkNamed(connection_, defaultSink);
        if (!sink.found || sink.rate == 0) return fail(pa_strerror(PA_ERR_NOENTITY));
        std::string source = defaultSink + ".monitor";
        tap = std::make_unique<Tap>(*this, std::move(onBuffers), sink.rate);
        if (parameters.muteHost) {
            // One muting tap at a time: a second one would take the inputs from the first.
            if (muting_) return fail(pa_strerror(PA_ERR_BUSY));
            const std::string arguments =
                std::string("sink_name=") + pulse_marks::muteSinkName + " rate=" + std::to_string(sink.rate) +
                " channels=2 sink_properties='device.description=\"" + parameters.deviceName + "\" " +
                pulse_marks::muteSinkProperty + "=\"" + std::string(programVersion) + "\"'";
            IndexReply loaded{&connection_};
            pa_operation* operation = pa_context_load_module(
                connection_.context(), "module-null-sink", arguments.c_str(),
                [](pa_context*, uint32_t index, void* data) {
                    auto* r = static_cast<IndexReply*>(data);
                    r->index = index;
                    r->connection->signal();
                },
                &loaded);
            if (!connection_.await(operation) || loaded.index == PA_INVALID_INDEX)
                return fail(contextError(connection_));
            // Known by the module that made it: a sink left under the name gives this one a suffix.
            const std::optional<SinkEntry> muteSink = sinkOfModule(connection_, loaded.index);
            if (!muteSink) {
                unloadModule(connection_, loaded.index);
                return fail(pa_strerror(PA_ERR_NOENTITY));
            }
            muting_ = std::make_unique<MuteState>(
                MuteState{loaded.index, muteSink->index, muteSink->name, defaultSink, sink.index});
            tap->setMuting(true);
            moveInputs(sink.index, muteSink->name, true);
            source = muteSink->name + ".monitor";
            notify(OutputEvent::mutingChanged);
        } else if (muting_) {
            // While the host is muted, what the programs play is heard on the mute sink.
            source = muting_->sinkName + ".monitor";
        }
        std::string error;
        if (!tap->start(source, parameters.bufferFrames, error)) {
            // The tap's release undid the muting, so its destructor does not take the lock held here.
            tap.reset();
            return fail(error);
        }
    }
    return {std::move(tap), {}};
}

void PulseSystemAudioCapture::moveInputs(uint32_t fromSink, const std::string& toSink, bool othersOnly) {
    struct ListReply {
        PulseThreadedConnection* connection;
        uint32_t sink;
        bool othersOnly;
        std::vector<uint32_t> inputs;
    } reply{&connection_, fromSink, othersOnly, {}};
    pa_operation* operation = pa_context_get_sink_input_info_list(
        connection_.context(),
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto* r = static_cast<ListReply*>(data);
            if (eol == 0 && info && info->sink == r->sink && !(r->othersOnly && isOwnStream(info->proplist)))
                r->inputs.push_back(info->index);
            if (eol != 0) r->connection->signal();
        },
        &reply);
    if (!connection_.await(operation)) return;
    for (uint32_t input : reply.inputs) {
        SuccessReply moved{&connection_};
        connection_.await(
            pa_context_move_sink_input_by_name(connection_.context(), input, toSink.c_str(), successCallback, &moved));
    }
}

std::string PulseSystemAudioCapture::chooseOutput() {
    const auto sinks = listSinks(connection_);
    if (!sinks) return {};
    return userOutput(*sinks, defaultSinkName(connection_), knownDefaultSink_);
}

void PulseSystemAudioCapture::removeLeftovers() {
    // Owed before the connection is tried: a success of another user meanwhile posts it as well, and
    // whichever comes second finds it done.
    sweepOwed_.store(true);
    removeOwedLeftovers();
}

void PulseSystemAudioCapture::removeOwedLeftovers() {
    std::lock_guard order(sweepOrder_);
    if (!sweepOwed_.load() || !connection_.connect()) return;
    if (sweepLeftovers()) sweepOwed_.store(false);
}

bool PulseSystemAudioCapture::sweepLeftovers() {
    PulseThreadedConnection::Lock lock(connection_);
    const auto sinks = listSinks(connection_);
    if (!sinks) return false;
    const std::string serverDefault = defaultSinkName(connection_);
    const std::string output = userOutput(*sinks, serverDefault, knownDefaultSink_);
    // While a tap of ours mutes the host, its own mute sink stays and takes in what the leftovers held,
    // which stays muted and is heard by the tap. Read now: the waits below let its end in.
    const uint32_t ownModule = muting_ ? muting_->module : PA_INVALID_INDEX;
    const std::string target = muting_ ? muting_->sinkName : output;
    for (const SinkEntry& sink : *sinks) {
        if (!sink.ourMuteSink || (ownModule != PA_INVALID_INDEX && sink.ownerModule == ownModule)) continue;
        // Its programs go back to the output they were taken from, and the sink goes.
        if (!target.empty()) moveInputs(sink.index, target, false);
        if (sink.ownerModule != PA_INVALID_INDEX) unloadModule(connection_, sink.ownerModule);
    }
    if (output.empty()) return true;
    knownDefaultSink_ = output;
    if (output != serverDefault) {
        SuccessReply reply{&connection_};
        succeeded(connection_,
                  pa_context_set_default_sink(connection_.context(), output.c_str(), successCallback, &reply), reply);
    }
    return true;
}

// Called by a muting tap's release, under the connection's lock.
void PulseSystemAudioCapture::endMuting() {
    if (!muting_) return;
    // Back to the default sink as it is now (it may have changed meanwhile).
    std::string target = chooseOutput();
    if (target.empty()) target = muting_->defaultSink;
    moveInputs(muting_->sinkIndex, target, false);
    unloadModule(connection_, muting_->module);
    muting_.reset();
    notify(OutputEvent::mutingChanged);
}

uint64_t PulseSystemAudioCapture::addOutputListener(OutputListener listener) {
    const bool inThread = connection_.onLoopThread();
    std::optional<PulseThreadedConnection::Lock> lock;
    if (!inThread) lock.emplace(connection_);
    const uint64_t id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void PulseSystemAudioCapture::removeOutputListener(uint64_t id) {
    const bool inThread = connection_.onLoopThread();
    std::optional<PulseThreadedConnection::Lock> lock;
    if (!inThread) lock.emplace(connection_);
    listeners_.erase(id);
}

void PulseSystemAudioCapture::notify(OutputEvent event) {
    // A listener may remove itself: call copies.
    std::vector<OutputListener> listeners;
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
    for (const auto& listener : listeners) listener(event);
}

void PulseSystemAudioCapture::track(std::unique_ptr<PendingQuery> query) {
    if (!query->operation) return;
    pa_operation* operation = query->operation;
    pending_[operation] = std::move(query);
}

void PulseSystemAudioCapture::finished(pa_operation* operation) {
    auto it = pending_.find(operation);
    if (it == pending_.end()) return;
    pa_operation_unref(operation);
    pending_.erase(it);
}

void PulseSystemAudioCapture::serverEvent(uint32_t event, uint32_t index) {
    const uint32_t facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const uint32_t type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        notify(OutputEvent::runningChanged);
        return;
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        auto query = std::make_unique<PendingQuery>(PendingQuery{this});
        query->operation = pa_context_get_server_info(
            connection_.context(),
            [](pa_context* context, const pa_server_info* info, void* data) {
                auto* q = static_cast<PendingQuery*>(data);
                PulseSystemAudioCapture* self = q->self;
                std::string name = info && info->default_sink_name ? info->default_sink_name : "";
                self->finished(q->operation);  // frees q
                if (name.empty() || name == self->knownDefaultSink_) return;
                // Whose sink it is decides whether it is the user's new output.
                auto look = std::make_unique<PendingQuery>(PendingQuery{self});
                look->sinkName = name;
                look->operation = pa_context_get_sink_info_by_name(
                    context, name.c_str(),
                    [](pa_context* context, const pa_sink_info* info, int eol, void* data) {
                        auto* q = static_cast<PendingQuery*>(data);
                        PulseSystemAudioCapture* self = q->self;
                        if (eol == 0 && info) {
                            if (pulse_marks::isProgramSink(info->name, info->description, info->proplist)) {
                                // The server picked a sink of ours as its default: not the user's choice.
                                if (!self->knownDefaultSink_.empty()) {
                                    pa_operation* reset = pa_context_set_default_sink(
                                        context, self->knownDefaultSink_.c_str(), nullptr, nullptr);
                                    if (reset) pa_operation_unref(reset);
                                }
                            } else if (q->sinkName != self->knownDefaultSink_) {
                                self->knownDefaultSink_ = q->sinkName;
                                self->notify(OutputEvent::defaultChanged);
                                self->notify(OutputEvent::runningChanged);
                            }
                        }
                        if (eol != 0) self->finished(q->operation);  // frees q
                    },
                    look.get());
                self->track(std::move(look));
            },
            query.get());
        track(std::move(query));
        return;
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && type == PA_SUBSCRIPTION_EVENT_NEW && muting_) {
        // A program that starts playing while the host is muted joins the mute sink.
        auto query = std::make_unique<PendingQuery>(PendingQuery{this});
        query->operation = pa_context_get_sink_input_info(
            connection_.context(), index,
            [](pa_context* context, const pa_sink_input_info* info, int eol, void* data) {
                auto* q = static_cast<PendingQuery*>(data);
                PulseSystemAudioCapture* self = q->self;
                if (eol == 0 && info && self->muting_ && info->sink == self->muting_->defaultSinkIndex &&
                    !isOwnStream(info->proplist)) {
                    pa_operation* move = pa_context_move_sink_input_by_index(
                        context, info->index, self->muting_->sinkIndex, nullptr, nullptr);
                    if (move) pa_operation_unref(move);
                }
                if (eol != 0) self->finished(q->operation);  // frees q
            },
            query.get());
        track(std::move(query));
    }
}

PulseFallbackAudioCapture::PulseFallbackAudioCapture(std::shared_ptr<PulseSystemAudioCapture> primary)
    : primary_(std::move(primary)) {}

void PulseFallbackAudioCapture::prepare(BufferListCallback, StreamError, Prepared done) {
    std::string text = primary_ ? primary_->lastError() : std::string();
    if (text.empty()) text = pa_strerror(PA_ERR_NOTSUPPORTED);
    done(nullptr, Failure{std::move(text), false});
}

}  // namespace tavlin
