#include "platform/pulse/pulse_audio_devices.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/pulse/pulse_marks.h"
#include "platform/pulse/pulse_threaded_connection.h"

namespace tavlin {

namespace {

uint32_t transportOf(const pa_proplist* properties) {
    const char* bus = properties ? pa_proplist_gets(properties, PA_PROP_DEVICE_BUS) : nullptr;
    if (!bus) return transportVirtual;
    if (std::strcmp(bus, "usb") == 0) return transportUSB;
    if (std::strcmp(bus, "bluetooth") == 0) return transportBluetooth;
    if (std::strcmp(bus, "pci") == 0) return transportPCI;
    return transportVirtual;
}

template <typename Info>
AudioDeviceInfo deviceOf(const Info& info, bool input, bool running) {
    AudioDeviceInfo device;
    device.id = info.name ? info.name : "";
    device.name = info.description ? info.description : "";
    device.input = input;
    device.transport = transportOf(info.proplist);
    device.runningSomewhere = running;
    return device;
}

struct ListReply {
    PulseThreadedConnection* connection;
    std::vector<AudioDeviceInfo> devices;
    std::vector<uint32_t> sourceIndices{};  // of the input devices, in their order
    bool failed = false;
};

// Whether a recording stream makes its source run for somebody: it records now (not corked) and it is
// not one of this program's own captures.
bool recordsForSomebody(const pa_source_output_info& info) {
    return info.corked == 0 && !pulse_marks::hasProgramMark(info.proplist);
}

// Under the connection's lock: the sources somebody records from now; none when the streams cannot be read.
std::optional<std::set<uint32_t>> recordedSources(PulseThreadedConnection& connection) {
    struct Reply {
        PulseThreadedConnection* connection;
        std::set<uint32_t> sources;
        bool failed = false;
    } reply{&connection, {}};
    pa_operation* operation = pa_context_get_source_output_info_list(
        connection.context(),
        [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (eol < 0) r->failed = true;
            if (eol == 0 && info && recordsForSomebody(*info)) r->sources.insert(info->source);
            if (eol != 0) r->connection->signal();
        },
        &reply);
    if (!connection.await(operation) || reply.failed) return std::nullopt;
    return std::move(reply.sources);
}

struct SuccessReply {
    PulseThreadedConnection* connection;
    bool success = false;
};

}  // namespace

PulseAudioDevices::PulseAudioDevices(PulseThreadedConnection& connection)
    : connection_(connection), feed_(std::make_shared<FeedState>()) {
    eventListener_ =
        connection_.addEventListener([this](uint32_t event, uint32_t index) { serverEvent(event, index); });
}

PulseAudioDevices::~PulseAudioDevices() {
    PulseThreadedConnection::Lock lock(connection_);
    connection_.removeEventListener(eventListener_);
    for (auto& [id, listener] : listeners_) cancelQuery(listener);
    listeners_.clear();
}

std::optional<std::vector<AudioDeviceInfo>> PulseAudioDevices::devices() {
    if (!connection_.connect()) return std::nullopt;
    PulseThreadedConnection::Lock lock(connection_);
    ListReply reply{&connection_, {}};
    pa_operation* sinks = pa_context_get_sink_info_list(
        connection_.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* r = static_cast<ListReply*>(data);
            if (eol < 0) r->failed = true;
            if (eol == 0 && info) r->devices.push_back(deviceOf(*info, false, info->state == PA_SINK_RUNNING));
            if (eol != 0) r->connection->signal();
        },
        &reply);
    if (!connection_.await(sinks) || reply.failed) return std::nullopt;
    pa_operation* sources = pa_context_get_source_info_list(
        connection_.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* r = static_cast<ListReply*>(data);
            if (eol < 0) r->failed = true;
            if (eol == 0 && info) {
                r->devices.push_back(deviceOf(*info, true, false));
                r->sourceIndices.push_back(info->index);
            }
            if (eol != 0) r->connection->signal();
        },
        &reply);
    if (!connection_.await(sources) || reply.failed) return std::nullopt;
    const auto recorded = recordedSources(connection_);
    if (!recorded) return std::nullopt;
    size_t source = 0;
    for (AudioDeviceInfo& device : reply.devices) {
        if (!device.input) continue;
        device.runningSomewhere = recorded->count(reply.sourceIndices[source++]) > 0;
    }
    return std::move(reply.devices);
}

std::optional<AudioDeviceInfo> PulseAudioDevices::find(const AudioDeviceID& device) {
    if (device.empty()) return std::nullopt;
    const auto all = devices();
    if (!all) return std::nullopt;
    for (const AudioDeviceInfo& info : *all)
        if (info.id == device) return info;
    return std::nullopt;
}

std::optional<AudioDeviceID> PulseAudioDevices::deviceForUID(const std::string& uid) {
    const auto info = find(uid);
    if (!info) return std::nullopt;
    return info->id;
}

std::optional<std::string> PulseAudioDevices::deviceName(const AudioDeviceID& device) {
    const auto info = find(device);
    if (!info) return std::nullopt;
    return info->name;
}

uint32_t PulseAudioDevices::transportType(const AudioDeviceID& device) {
    const auto info = find(device);
    return info ? info->transport : 0;
}

bool PulseAudioDevices::isRunningSomewhere(const AudioDeviceID& device) {
    const auto info = find(device);
    return info && info->runningSomewhere;
}

bool PulseAudioDevices::isDeviceAlive(const AudioDeviceID& device) {
    return find(device).has_value();
}

std::optional<AudioDeviceID> PulseAudioDevices::defaultInputDevice() {
    if (!connection_.connect()) return std::nullopt;
    PulseThreadedConnection::Lock lock(connection_);
    struct Reply {
        PulseThreadedConnection* connection;
        std::string source;
    } reply{&connection_, {}};
    pa_operation* operation = pa_context_get_server_info(
        connection_.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (info && info->default_source_name) r->source = info->default_source_name;
            r->connection->signal();
        },
        &reply);
    if (!connection_.await(operation) || reply.source.empty()) return std::nullopt;
    return reply.source;
}

bool PulseAudioDevices::setDefaultInputDevice(const AudioDeviceID& device) {
    if (device.empty() || !connection_.connect()) return false;
    PulseThreadedConnection::Lock lock(connection_);
    SuccessReply reply{&connection_};
    pa_operation* operation = pa_context_set_default_source(
        connection_.context(), device.c_str(),
        [](pa_context*, int success, void* data) {
            auto* r = static_cast<SuccessReply*>(data);
            r->success = success != 0;
            r->connection->signal();
        },
        &reply);
    return connection_.await(operation) && reply.success;
}

std::optional<uint64_t> PulseAudioDevices::addRunningListener(const AudioDeviceID& device,
                                                               RunningListener listener) {
    if (!listener) return std::nullopt;
    const auto info = find(device);
    if (!info) return std::nullopt;
    PulseThreadedConnection::Lock lock(connection_);
    const uint64_t id = nextListener_++;
    Listener& entry = listeners_[id];
    entry.device = info->id;
    entry.input = info->input;
    entry.running = info->runningSomewhere;
    entry.callback = std::move(listener);
    return id;
}

void PulseAudioDevices::removeRunningListener(uint64_t id) {
    PulseThreadedConnection::Lock lock(connection_);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    cancelQuery(it->second);
    listeners_.erase(it);
}

uint64_t PulseAudioDevices::addServerListener(ServerListener listener) {
    return connection_.addPresenceListener(std::move(listener));
}

void PulseAudioDevices::removeServerListener(uint64_t id) {
    connection_.removePresenceListener(id);
}

void PulseAudioDevices::serverEvent(uint32_t event, uint32_t) {
    const uint32_t facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // Recording streams that come, go or cork decide whether an input runs for somebody.
    const bool source = facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT;
    const bool sink = facility == PA_SUBSCRIPTION_EVENT_SINK;
    if (!source && !sink) return;
    // The event names the device by an index that a device published again does not keep: ask again
    // by name for every listener of that kind.
    std::vector<uint64_t> ids;
    for (const auto& [id, listener] : listeners_)
        if (listener.input == source) ids.push_back(id);
    for (uint64_t id : ids) queryListener(id);
}

struct PulseAudioDevices::Query {
    PulseAudioDevices* self;
    uint64_t id;
    // An input's query: its source, once found, and whether somebody records from it.
    std::optional<uint32_t> source{};
    bool recorded = false;
};

void PulseAudioDevices::queryListener(uint64_t id) {
    auto it = listeners_.find(id);
    if (it == listeners_.end() || !connection_.context()) return;
    Listener& listener = it->second;
    cancelQuery(listener);
    listener.pending = std::make_unique<Query>(Query{this, id});
    void* data = listener.pending.get();
    if (listener.input) {
        // First the source (by name: its index changes when it is published again), then its streams.
        listener.query = pa_context_get_source_info_by_name(
            connection_.context(), listener.device.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* d) {
                auto* q = static_cast<Query*>(d);
                if (eol == 0 && info) q->source = info->index;
                else if (eol != 0) q->self->querySourceStreams(q->id);
            },
            data);
    } else {
        listener.query = pa_context_get_sink_info_by_name(
            connection_.context(), listener.device.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* d) {
                auto* q = static_cast<Query*>(d);
                if (eol == 0 && info) q->self->queryAnswered(q->id, info->state == PA_SINK_RUNNING, false);
                else if (eol != 0) q->self->queryAnswered(q->id, false, true);
            },
            data);
    }
    if (!listener.query) listener.pending.reset();
}

void PulseAudioDevices::querySourceStreams(uint64_t id) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    Listener& listener = it->second;
    if (listener.query) pa_operation_unref(listener.query);
    listener.query = nullptr;
    if (!listener.pending || !listener.pending->source) {
        // Gone: not running.
        queryAnswered(id, false, true);
        return;
    }
    listener.query = pa_context_get_source_output_info_list(
        connection_.context(),
        [](pa_context*, const pa_source_output_info* info, int eol, void* d) {
            auto* q = static_cast<Query*>(d);
            if (eol == 0 && info && info->source == *q->source && recordsForSomebody(*info)) q->recorded = true;
            if (eol == 0) return;
            // The answer, then its end.
            const uint64_t queryID = q->id;
            PulseAudioDevices* self = q->self;
            if (eol > 0) self->queryAnswered(queryID, q->recorded, false);
            self->queryAnswered(queryID, false, true);
        },
        listener.pending.get());
    if (!listener.query) queryAnswered(id, false, true);
}

void PulseAudioDevices::queryAnswered(uint64_t id, bool running, bool finished) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    Listener& listener = it->second;
    if (finished) {
        // The end of the answer, or an error (the device is gone, which leaves it not running).
        const bool answered = listener.answered;
        listener.answered = false;
        if (!answered) running = false;
        if (listener.query) pa_operation_unref(listener.query);
        listener.query = nullptr;
        // The query's data goes with the operation; freeing it here is safe as nothing calls back again.
        std::unique_ptr<Query> done = std::move(listener.pending);
        if (answered) return;
    } else {
        listener.answered = true;
    }
    if (running == listener.running) return;
    listener.running = running;
    // The callback may remove its listener: call a copy.
    const RunningListener callback = listener.callback;
    callback();
}

void PulseAudioDevices::cancelQuery(Listener& listener) {
    if (listener.query) {
        pa_operation_cancel(listener.query);
        pa_operation_unref(listener.query);
        listener.query = nullptr;
    }
    listener.answered = false;
    listener.pending.reset();
}

}  // namespace tavlin

namespace tavlin {

// The feed client and which unit holds it now; shared with the units, which may outlive a change.
struct PulseAudioDevices::FeedState {
    std::mutex mutex;
    std::optional<FeedClient> client;
    uint64_t holder = 0;  // the unit now attached; 0 none
    uint64_t nextHolder = 1;
};

class PulseAudioDevices::FeedUnit final : public AudioOutputUnit {
  public:
    FeedUnit(std::shared_ptr<FeedState> state, std::function<void()> detach, uint64_t holder)
        : state_(std::move(state)), detach_(std::move(detach)), holder_(holder) {}
    ~FeedUnit() override {
        // A newer unit took the client over: leave its playback alone.
        {
            std::lock_guard lock(state_->mutex);
            if (state_->holder != holder_) return;
            state_->holder = 0;
        }
        detach_();
    }

  private:
    std::shared_ptr<FeedState> state_;
    std::function<void()> detach_;
    uint64_t holder_;
};

class PulseAudioDevices::StreamUnit final : public AudioOutputUnit {
  public:
    StreamUnit(PulseThreadedConnection& connection, Render render)
        : connection_(connection), render_(std::move(render)) {}
    ~StreamUnit() override {
        PulseThreadedConnection::Lock lock(connection_);
        release();
    }

    // Under the connection's lock: creates and connects the stream; false, with nothing left, on failure.
    bool start(const AudioDeviceID& device) {
        if (!connection_.context()) return false;
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
        pa_channel_map map;
        pa_channel_map_init_mono(&map);
        stream_ = pa_stream_new(connection_.context(), "Tavlin microphone feed", &spec, &map);
        if (!stream_) return false;
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<StreamUnit*>(self)->connection_.signal(); }, this);
        pa_stream_set_write_callback(stream_, write, this);
        // 40 ms in flight, asked for in steps of 10 ms.
        pa_buffer_attr attributes{};
        attributes.maxlength = UINT32_MAX;
        attributes.tlength = 1920 * sizeof(float);
        attributes.prebuf = UINT32_MAX;
        attributes.minreq = 480 * sizeof(float);
        attributes.fragsize = UINT32_MAX;
        if (pa_stream_connect_playback(stream_, device.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                       nullptr) < 0) {
            release();
            return false;
        }
        const bool settled = connection_.waitUntil([&] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            release();
            return false;
        }
        return true;
    }

  private:
    void release() {
        PulseThreadedConnection::releaseStream(stream_);
    }

    static void write(pa_stream* stream, size_t bytes, void* data) {
        auto* self = static_cast<StreamUnit*>(data);
        while (bytes >= sizeof(float)) {
            size_t chunk = bytes;
            void* buffer = nullptr;
            if (pa_stream_begin_write(stream, &buffer, &chunk) < 0 || !buffer || chunk < sizeof(float)) return;
            const size_t frames = chunk / sizeof(float);
            self->render_(static_cast<float*>(buffer), frames);
            if (pa_stream_write(stream, buffer, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= std::min(bytes, frames * sizeof(float));
        }
    }

    PulseThreadedConnection& connection_;
    Render render_;
    pa_stream* stream_ = nullptr;
};

std::unique_ptr<AudioOutputUnit> PulseAudioDevices::makeOutputUnit(const AudioDeviceID& device, Render render) {
    if (!render || device.empty()) return nullptr;
    std::optional<FeedClient> client;
    {
        std::lock_guard lock(feed_->mutex);
        if (feed_->client && feed_->client->device == device) client = feed_->client;
    }
    if (client) {
        if (!client->attach(std::move(render))) return nullptr;
        std::lock_guard lock(feed_->mutex);
        const uint64_t holder = feed_->nextHolder++;
        feed_->holder = holder;
        return std::make_unique<FeedUnit>(feed_, client->detach, holder);
    }
    if (!connection_.connect()) return nullptr;
    auto unit = std::make_unique<StreamUnit>(connection_, std::move(render));
    // Declared after the unit, the lock is left before a failed unit is destroyed (which takes it).
    PulseThreadedConnection::Lock lock(connection_);
    if (!unit->start(device)) return nullptr;
    return unit;
}

void PulseAudioDevices::setFeedClient(std::optional<FeedClient> client) {
    std::lock_guard lock(feed_->mutex);
    feed_->client = std::move(client);
}

}  // namespace tavlin
