#include "platform/pulse/pulse_audio_devices.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <utility>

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
    bool failed = false;
};

struct SuccessReply {
    PulseThreadedConnection* connection;
    bool success = false;
};

}  // namespace

PulseAudioDevices::PulseAudioDevices(PulseThreadedConnection& connection) : connection_(connection) {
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
            if (eol == 0 && info)
                r->devices.push_back(deviceOf(*info, true, info->state == PA_SOURCE_RUNNING));
            if (eol != 0) r->connection->signal();
        },
        &reply);
    if (!connection_.await(sources) || reply.failed) return std::nullopt;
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

void PulseAudioDevices::serverEvent(uint32_t event, uint32_t) {
    const uint32_t facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool source = facility == PA_SUBSCRIPTION_EVENT_SOURCE;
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
};

void PulseAudioDevices::queryListener(uint64_t id) {
    auto it = listeners_.find(id);
    if (it == listeners_.end() || !connection_.context()) return;
    Listener& listener = it->second;
    cancelQuery(listener);
    listener.pending = std::make_unique<Query>(Query{this, id});
    void* data = listener.pending.get();
    if (listener.input) {
        listener.query = pa_context_get_source_info_by_name(
            connection_.context(), listener.device.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* d) {
                auto* q = static_cast<Query*>(d);
                if (eol == 0 && info) q->self->queryAnswered(q->id, info->state == PA_SOURCE_RUNNING, false);
                else if (eol != 0) q->self->queryAnswered(q->id, false, true);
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
