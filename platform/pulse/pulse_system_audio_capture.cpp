#include "platform/pulse/pulse_system_audio_capture.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstring>
#include <vector>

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
        stream_ = pa_stream_new(connection.context(), "Tavlin system sound", &spec, &map);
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
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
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

PulseSystemAudioCapture::PulseSystemAudioCapture(PulseThreadedConnection& connection) : connection_(connection) {
    eventListener_ =
        connection_.addEventListener([this](uint32_t event, uint32_t index) { serverEvent(event, index); });
}

PulseSystemAudioCapture::~PulseSystemAudioCapture() {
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
    if (!connection_.connect()) return fail(pa_strerror(PA_ERR_CONNECTIONREFUSED));
    std::unique_ptr<Tap> tap;
    {
        PulseThreadedConnection::Lock lock(connection_);
        const std::string defaultSink = defaultSinkName(connection_);
        if (defaultSink.empty() || defaultSink == muteSinkName) return fail(pa_strerror(PA_ERR_NOENTITY));
        knownDefaultSink_ = defaultSink;
        const SinkReply sink = sinkNamed(connection_, defaultSink);
        if (!sink.found || sink.rate == 0) return fail(pa_strerror(PA_ERR_NOENTITY));
        if (!muting_) removeLeftoverMuteSinks(defaultSink);
        std::string source = defaultSink + ".monitor";
        tap = std::make_unique<Tap>(*this, std::move(onBuffers), sink.rate);
        if (parameters.muteHost) {
            // One muting tap at a time: a second one would take the inputs from the first.
            if (muting_) return fail(pa_strerror(PA_ERR_BUSY));
            const std::string arguments = std::string("sink_name=") + muteSinkName + " rate=" +
                                          std::to_string(sink.rate) +
                                          " channels=2 sink_properties='device.description=\"" +
                                          parameters.deviceName + "\"'";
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
            const SinkReply muteSink = sinkNamed(connection_, muteSinkName);
            if (!muteSink.found) {
                unloadModule(connection_, loaded.index);
                return fail(pa_strerror(PA_ERR_NOENTITY));
            }
            muting_ = std::make_unique<MuteState>(MuteState{loaded.index, muteSink.index, defaultSink, sink.index});
            tap->setMuting(true);
            moveInputs(sink.index, muteSinkName, true);
            source = std::string(muteSinkName) + ".monitor";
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

void PulseSystemAudioCapture::removeLeftoverMuteSinks(const std::string& defaultSink) {
    const SinkReply leftover = sinkNamed(connection_, muteSinkName);
    if (!leftover.found) return;
    moveInputs(leftover.index, defaultSink, false);
    if (leftover.ownerModule != PA_INVALID_INDEX) unloadModule(connection_, leftover.ownerModule);
}

// Called by a muting tap's release, under the connection's lock.
void PulseSystemAudioCapture::endMuting() {
    if (!muting_) return;
    // Back to the default sink as it is now (it may have changed meanwhile).
    std::string target = defaultSinkName(connection_);
    if (target.empty() || target == muteSinkName) target = muting_->defaultSink;
    moveInputs(muting_->sinkIndex, target, false);
    unloadModule(connection_, muting_->module);
    muting_.reset();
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
                if (name.empty()) return;
                if (name == muteSinkName && !self->knownDefaultSink_.empty()) {
                    // The server picked our own mute sink as its default: that is not the user's choice.
                    pa_operation* reset =
                        pa_context_set_default_sink(context, self->knownDefaultSink_.c_str(), nullptr, nullptr);
                    if (reset) pa_operation_unref(reset);
                    return;
                }
                if (name == self->knownDefaultSink_) return;
                self->knownDefaultSink_ = name;
                self->notify(OutputEvent::defaultChanged);
                self->notify(OutputEvent::runningChanged);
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
                    pa_operation* move =
                        pa_context_move_sink_input_by_name(context, info->index, muteSinkName, nullptr, nullptr);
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
