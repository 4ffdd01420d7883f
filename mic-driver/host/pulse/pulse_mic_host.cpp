#include "mic-driver/host/pulse/pulse_mic_host.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "mic-driver/corvane_mic.h"
#include "platform/pulse/pulse_threaded_connection.h"

namespace tavlin {

using namespace tavlin::hal;

namespace {

// The longest IO cycle the driver is given: the top of its buffer frame size range.
constexpr uint32_t kMaxCycleFrames = 4096;

OSStatus ignoreChanges(AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress*) {
    return 0;
}

// A name the sound server takes as it stands.
bool plainName(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// A description that fits between double quotes inside a single-quoted module argument.
bool quotableText(const std::string& text) {
    return !text.empty() && text.find_first_of("\"'\\\n") == std::string::npos;
}

// The property both devices carry, with the driver's version: what marks a device as ours.
constexpr const char* kVersionProperty = "tavlin.driver.version";

std::string textOf(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

bool hasProperty(const pa_proplist* properties, const char* key) {
    return properties && pa_proplist_contains(properties, key) == 1;
}

// 'usb ' -> "usb".
std::string fourCCText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += char((code >> shift) & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

PulseMicHost::PulseMicHost(PulseThreadedConnection& connection, AudioServerPlugInFactory factory)
    : connection_(connection), factory_(factory), host_(makeHostInterface(ignoreChanges)) {
    // A server that goes away takes the modules with it: their indices must never be unloaded on the
    // server that comes back, where they may name someone else's modules.
    presence_ = connection_.addPresenceListener([this](bool present) {
        if (!present) forgetServerLocked();
    });
}

PulseMicHost::~PulseMicHost() {
    connection_.removePresenceListener(presence_);
    {
        PulseThreadedConnection::Lock lock(connection_);
        withdrawOwnLocked();
    }
    if (driver_) (*driver_)->Release(driver_);
}

std::optional<std::string> PulseMicHost::stringProperty(AudioObjectID object, uint32_t selector) const {
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    CFStringRef text = nullptr;
    UInt32 size = 0;
    if ((*driver_)->GetPropertyData(driver_, object, 0, &address, 0, nullptr, sizeof text, &size, &text) !=
            0 ||
        size != sizeof text || text == nullptr || text->text == nullptr)
        return std::nullopt;
    return std::string(text->text);
}

std::optional<uint32_t> PulseMicHost::wordProperty(AudioObjectID object, uint32_t selector) const {
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    UInt32 value = 0;
    UInt32 size = 0;
    if ((*driver_)->GetPropertyData(driver_, object, 0, &address, 0, nullptr, sizeof value, &size, &value) !=
            0 ||
        size != sizeof value)
        return std::nullopt;
    return value;
}

bool PulseMicHost::loadDriver() {
    if (driverReady_) return true;
    if (!driver_) driver_ = queryDriver(factory_);
    if (!driver_ || (*driver_)->Initialize(driver_, &host_) != 0) return false;

    // The devices as the driver describes them: the one with an input stream is the microphone.
    const AudioObjectPropertyAddress devicesAddress{fourCC("dev#"), kAudioObjectPropertyScopeGlobal, 0};
    AudioObjectID devices[8] = {};
    UInt32 size = 0;
    if ((*driver_)->GetPropertyData(driver_, 1, 0, &devicesAddress, 0, nullptr, sizeof devices, &size,
                                    devices) != 0)
        return false;
    const UInt32 count = size / UInt32(sizeof(AudioObjectID));
    for (UInt32 i = 0; i < count; ++i) {
        Device device;
        device.id = devices[i];
        const auto stream = wordProperty(device.id, fourCC("stm#"));
        const auto direction = stream ? wordProperty(*stream, fourCC("sdir")) : std::nullopt;
        const auto uid = stringProperty(device.id, fourCC("uid "));
        const auto name = stringProperty(device.id, fourCC("lnam"));
        const auto transport = wordProperty(device.id, fourCC("tran"));
        if (!direction || !uid || !name || !transport) return false;
        device.uid = *uid;
        device.name = *name;
        device.transport = *transport;
        if (*direction == 1) {
            mic_ = device;
        } else {
            feed_ = device;
            const AudioObjectPropertyAddress formatAddress{fourCC("sfmt"), kAudioObjectPropertyScopeGlobal,
                                                           0};
            AudioStreamBasicDescription format{};
            UInt32 formatSize = 0;
            if ((*driver_)->GetPropertyData(driver_, *stream, 0, &formatAddress, 0, nullptr, sizeof format,
                                            &formatSize, &format) != 0)
                return false;
            sampleRate_ = format.mSampleRate;
            channels_ = format.mChannelsPerFrame;
        }
    }
    // This host plays mono 32-bit float, the driver's one format.
    driverReady_ = mic_.id != 0 && feed_.id != 0 && channels_ == 1 && sampleRate_ >= 8000 &&
                   sampleRate_ <= 192000 && plainName(mic_.uid) && plainName(feed_.uid) &&
                   quotableText(mic_.name) && quotableText(feed_.name);
    return driverReady_;
}

std::optional<uint32_t> PulseMicHost::loadModule(const std::string& name, const std::string& arguments) {
    struct Reply {
        PulseThreadedConnection* connection;
        uint32_t index = PA_INVALID_INDEX;
    } reply{&connection_};
    pa_operation* operation = pa_context_load_module(
        connection_.context(), name.c_str(), arguments.c_str(),
        [](pa_context*, uint32_t index, void* data) {
            auto* r = static_cast<Reply*>(data);
            r->index = index;
            r->connection->signal();
        },
        &reply);
    if (!connection_.await(operation) || reply.index == PA_INVALID_INDEX) return std::nullopt;
    return reply.index;
}

void PulseMicHost::unloadModule(uint32_t index) {
    if (!connection_.context()) return;
    pa_operation* operation = pa_context_unload_module(
        connection_.context(), index,
        [](pa_context*, int, void* data) { static_cast<PulseThreadedConnection*>(data)->signal(); },
        &connection_);
    connection_.await(operation);
}

std::string PulseMicHost::sinkArguments() const {
    return "sink_name=" + feed_.uid + " format=float32le rate=" + std::to_string(unsigned(sampleRate_)) +
           " channels=1 channel_map=mono sink_properties='device.description=\"" + feed_.name + "\" " +
           kVersionProperty + "=\"" + std::to_string(corvane_mic::kBundleVersion) + "\"'";
}

std::string PulseMicHost::sourceArguments() const {
    return "source_name=" + mic_.uid + " master=" + feed_.uid +
           ".monitor channels=1 channel_map=mono master_channel_map=mono remix=no "
           "source_properties='device.description=\"" +
           mic_.name + "\" device.bus=\"" + fourCCText(mic_.transport) + "\" " + kVersionProperty + "=\"" +
           std::to_string(corvane_mic::kBundleVersion) + "\"'";
}

std::optional<PulseMicHost::Found> PulseMicHost::findDevicesLocked() {
    struct Reply {
        PulseThreadedConnection* connection;
        const std::string* name;
        std::optional<ServerDevice> device;
        bool failed = false;
    };
    Reply sink{&connection_, &feed_.uid, std::nullopt};
    pa_operation* sinks = pa_context_get_sink_info_list(
        connection_.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (eol == 0 && info && info->name && *r->name == info->name)
                r->device = ServerDevice{info->index, info->owner_module,
                                         hasProperty(info->proplist, kVersionProperty),
                                         info->monitor_source_name ? info->monitor_source_name : "",
                                         info->state == PA_SINK_RUNNING};
            if (eol < 0) r->failed = true;
            if (eol != 0) r->connection->signal();
        },
        &sink);
    if (!connection_.await(sinks) || sink.failed) return std::nullopt;
    Reply source{&connection_, &mic_.uid, std::nullopt};
    pa_operation* sources = pa_context_get_source_info_list(
        connection_.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (eol == 0 && info && info->name && *r->name == info->name)
                r->device = ServerDevice{
                    info->index, info->owner_module, hasProperty(info->proplist, kVersionProperty),
                    textOf(info->proplist, "device.master_device"), info->state == PA_SOURCE_RUNNING};
            if (eol < 0) r->failed = true;
            if (eol != 0) r->connection->signal();
        },
        &source);
    if (!connection_.await(sources) || source.failed) return std::nullopt;
    Found found;
    found.sink = sink.device;
    found.source = source.device;
    found.sourceOurs = found.source && found.source->marked;
    // A sink of an older build carries no property: it is ours when a source of ours listens to it.
    found.sinkOurs = found.sink && (found.sink->marked || (found.sourceOurs && !found.sink->master.empty() &&
                                                           found.source->master == found.sink->master));
    return found;
}

bool PulseMicHost::moduleIsLocked(uint32_t index, const char* name, const std::string& arguments) {
    struct Reply {
        PulseThreadedConnection* connection;
        const char* name;
        const std::string* arguments;
        bool same = false;
    } reply{&connection_, name, &arguments};
    pa_operation* operation = pa_context_get_module_info(
        connection_.context(), index,
        [](pa_context*, const pa_module_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (eol == 0 && info && info->name && info->argument)
                r->same = std::strcmp(info->name, r->name) == 0 && *r->arguments == info->argument;
            if (eol != 0) r->connection->signal();
        },
        &reply);
    return connection_.await(operation) && reply.same;
}

bool PulseMicHost::adoptableLocked(const Found& found) {
    // Taken over only when both modules are exactly what this host would load: the same driver, the
    // same format, the source on the sink's monitor. Anything else is loaded afresh.
    return found.sinkOurs && found.sourceOurs && found.sink->ownerModule != PA_INVALID_INDEX &&
           found.source->ownerModule != PA_INVALID_INDEX &&
           moduleIsLocked(found.sink->ownerModule, "module-null-sink", sinkArguments()) &&
           moduleIsLocked(found.source->ownerModule, "module-remap-source", sourceArguments());
}

bool PulseMicHost::takeDownLocked(const Found& found, uint64_t epoch) {
    if (!found.sink && !found.source) return true;
    if (found.foreign()) return false;
    // A device that no module owns cannot be taken down.
    if ((found.source && found.source->ownerModule == PA_INVALID_INDEX) ||
        (found.sink && found.sink->ownerModule == PA_INVALID_INDEX))
        return false;
    if (found.source) unloadModule(found.source->ownerModule);
    if (found.sink && epoch == serverEpoch_) unloadModule(found.sink->ownerModule);
    return namesFreedLocked(epoch);
}

bool PulseMicHost::namesFreedLocked(uint64_t epoch) {
    // The server acknowledges an unload before it has done it: wait until the names are free, so that
    // the devices loaded next get them and no host takes over devices on their way out.
    for (int look = 0; look < 50 && epoch == serverEpoch_; ++look) {
        const auto now = findDevicesLocked();
        if (!now || epoch != serverEpoch_) return false;
        if (!now->sink && !now->source) return true;
        if (now->foreign()) return false;
    }
    return false;
}

bool PulseMicHost::publish() {
    if (!connection_.connect()) return false;
    PulseThreadedConnection::Lock lock(connection_);
    if (sinkModule_) return true;
    if (!loadDriver()) return false;
    // Each wait below lets go of the lock; a server that leaves meanwhile ends this attempt, and the one
    // that comes back is published to afresh.
    const uint64_t epoch = serverEpoch_;
    const auto left = findDevicesLocked();
    if (!left || epoch != serverEpoch_ || left->foreign()) return false;

    std::optional<Found> now;
    std::optional<uint32_t> sinkModule;
    std::optional<uint32_t> sourceModule;
    if (adoptableLocked(*left) && epoch == serverEpoch_) {
        now = left;
        sinkModule = left->sink->ownerModule;
        sourceModule = left->source->ownerModule;
    } else {
        if (epoch != serverEpoch_ || !takeDownLocked(*left, epoch)) return false;
        sinkModule = loadModule("module-null-sink", sinkArguments());
        if (!sinkModule || epoch != serverEpoch_) return false;
        sourceModule = loadModule("module-remap-source", sourceArguments());
        if (epoch != serverEpoch_) return false;
        if (sourceModule) now = findDevicesLocked();
        if (epoch != serverEpoch_) return false;
        // A name taken meanwhile makes the server pick another one: the devices must be ours under the UIDs.
        const bool named = now && now->sink && now->source && now->sink->ownerModule == *sinkModule &&
                           now->source->ownerModule == *sourceModule;
        if (!named) {
            if (sourceModule) unloadModule(*sourceModule);
            if (epoch == serverEpoch_) unloadModule(*sinkModule);
            return false;
        }
    }
    sinkModule_ = sinkModule;
    sourceModule_ = sourceModule;

    // Follow the source's state: running while something records from it.
    sourceIndex_ = now->source->index;
    listener_ = connection_.addEventListener([this](uint32_t event, uint32_t index) {
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE ||
            index != sourceIndex_)
            return;
        if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
            sourceStateIs(false);
        else
            querySourceState();
    });
    sourceStateIs(now->source->running);
    // A recorder that came between the look and the listener is seen by asking once more.
    querySourceState();
    return true;
}

void PulseMicHost::querySourceState() {
    // On the loop's thread: ask without waiting; the answer comes back on this thread.
    if (sourceQuery_) {
        pa_operation_cancel(sourceQuery_);
        pa_operation_unref(sourceQuery_);
    }
    sourceQuery_ = pa_context_get_source_info_by_index(
        connection_.context(), sourceIndex_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* self = static_cast<PulseMicHost*>(data);
            if (eol == 0 && info) self->sourceStateIs(info->state == PA_SOURCE_RUNNING);
            if (eol != 0 && self->sourceQuery_) {
                pa_operation_unref(self->sourceQuery_);
                self->sourceQuery_ = nullptr;
            }
        },
        this);
}

void PulseMicHost::sourceStateIs(bool running) {
    if (running == micStarted_) return;
    micStarted_ = running;
    if (running)
        (*driver_)->StartIO(driver_, mic_.id, 0);
    else
        (*driver_)->StopIO(driver_, mic_.id, 0);
}

void PulseMicHost::withdraw() {
    // Devices of ours that an earlier run left go too; the connection is made for that if need be.
    const bool reachable = connection_.connect();
    PulseThreadedConnection::Lock lock(connection_);
    withdrawOwnLocked();
    if (!reachable || !loadDriver()) return;
    const uint64_t epoch = serverEpoch_;
    const auto left = findDevicesLocked();
    if (!left || epoch != serverEpoch_) return;
    // Another program's device under one of the names stays; ours beside it still go.
    Found ours = *left;
    if (!ours.sourceOurs) ours.source.reset();
    if (!ours.sinkOurs) ours.sink.reset();
    takeDownLocked(ours, epoch);
}

void PulseMicHost::withdrawOwnLocked() {
    const auto sourceModule = sourceModule_;
    const auto sinkModule = sinkModule_;
    forgetServerLocked();
    if (sourceModule) unloadModule(*sourceModule);
    if (sinkModule) unloadModule(*sinkModule);
    if (sourceModule || sinkModule) namesFreedLocked(serverEpoch_);
}

void PulseMicHost::forgetServerLocked() {
    ++serverEpoch_;
    detachFeedLocked();
    if (listener_) connection_.removeEventListener(listener_);
    listener_ = 0;
    if (sourceQuery_) {
        pa_operation_cancel(sourceQuery_);
        pa_operation_unref(sourceQuery_);
        sourceQuery_ = nullptr;
    }
    if (micStarted_) sourceStateIs(false);
    sourceModule_.reset();
    sinkModule_.reset();
    sourceIndex_ = UINT32_MAX;
}

bool PulseMicHost::published() const {
    PulseThreadedConnection::Lock lock(connection_);
    return sinkModule_.has_value();
}

bool PulseMicHost::attachFeed(FeedRender render) {
    if (!render) return false;
    PulseThreadedConnection::Lock lock(connection_);
    if (!sinkModule_ || !connection_.context()) return false;
    detachFeedLocked();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate_), 1};
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    stream_ = pa_stream_new(connection_.context(), feed_.name.c_str(), &spec, &map);
    if (!stream_) return false;
    // The waits below let go of the lock: the server may leave, or another caller end or replace this
    // feed, meanwhile. Then the stream is theirs to have released, and this attempt only gives up.
    const uint64_t feed = ++feedEpoch_;
    const auto stillOurs = [&] { return feedEpoch_ == feed && stream_ != nullptr; };
    render_ = std::move(render);
    pa_stream_set_state_callback(stream_, streamStateChanged, this);
    pa_stream_set_write_callback(stream_, streamWrite, this);
    // 20 ms in flight, asked for in cycles of 5 ms: the remap source buffers on top of it, and a click
    // should reach a recorder of the microphone about as soon as a plain player's reaches a monitor
    // (40 ms here cost some 25 ms more on that path). The sink's latency follows from what is left of
    // the target after two requests: a target of only two requests would drive the null sink to its
    // minimum of half a millisecond, at which it starves every client.
    const uint32_t frameBytes = 4;
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    attributes.tlength = uint32_t(sampleRate_ / 50) * frameBytes;
    attributes.prebuf = UINT32_MAX;
    attributes.minreq = uint32_t(sampleRate_ / 200) * frameBytes;
    attributes.fragsize = UINT32_MAX;
    // An idle null sink works through blocks of two seconds and takes up a new stream's short latency
    // only after the block it has begun: the feed would start two seconds late. Suspended while the
    // stream connects, the sink starts afresh at the stream's latency when it resumes.
    setSinkSuspended(true);
    bool ready = false;
    if (stillOurs() && pa_stream_connect_playback(stream_, feed_.uid.c_str(), &attributes,
                                                  PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0) {
        connection_.waitUntil([&] {
            if (!stillOurs()) return true;
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        ready = stillOurs() && pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    // Resumed in every case: a sink left suspended would silence the microphone for good.
    if (sinkModule_) setSinkSuspended(false);
    if (!stillOurs()) return false;
    if (!ready) {
        detachFeedLocked();
        return false;
    }
    return true;
}

void PulseMicHost::setSinkSuspended(bool suspended) {
    connection_.await(pa_context_suspend_sink_by_name(
        connection_.context(), feed_.uid.c_str(), suspended ? 1 : 0,
        [](pa_context*, int, void* data) { static_cast<PulseThreadedConnection*>(data)->signal(); },
        &connection_));
}

void PulseMicHost::detachFeed() {
    PulseThreadedConnection::Lock lock(connection_);
    detachFeedLocked();
}

void PulseMicHost::detachFeedLocked() {
    ++feedEpoch_;
    PulseThreadedConnection::releaseStream(stream_);
    if (feedStarted_) {
        (*driver_)->StopIO(driver_, feed_.id, 0);
        feedStarted_ = false;
    }
    render_ = nullptr;
}

bool PulseMicHost::deviceRunningSomewhere(AudioObjectID device) const {
    if (!driver_) return false;
    const AudioObjectPropertyAddress address{fourCC("goin"), kAudioObjectPropertyScopeGlobal, 0};
    UInt32 running = 0;
    UInt32 size = 0;
    return (*driver_)->GetPropertyData(driver_, device, 0, &address, 0, nullptr, sizeof running, &size,
                                       &running) == 0 &&
           running != 0;
}

void PulseMicHost::streamStateChanged(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseMicHost*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY && !self->feedStarted_) {
        (*self->driver_)->StartIO(self->driver_, self->feed_.id, 0);
        self->feedStarted_ = true;
    } else if (!PA_STREAM_IS_GOOD(state) && self->feedStarted_) {
        (*self->driver_)->StopIO(self->driver_, self->feed_.id, 0);
        self->feedStarted_ = false;
    }
    self->connection_.signal();
}

void PulseMicHost::streamWrite(pa_stream* stream, size_t bytes, void* data) {
    auto* self = static_cast<PulseMicHost*>(data);
    while (bytes >= sizeof(float)) {
        size_t chunk = std::min<size_t>(bytes, kMaxCycleFrames * sizeof(float));
        void* buffer = nullptr;
        if (pa_stream_begin_write(stream, &buffer, &chunk) < 0 || !buffer) return;
        chunk = std::min<size_t>(chunk, kMaxCycleFrames * sizeof(float));
        chunk -= chunk % sizeof(float);
        if (chunk == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        self->runCycle(static_cast<float*>(buffer), uint32_t(chunk / sizeof(float)));
        if (pa_stream_write(stream, buffer, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= std::min(bytes, chunk);
    }
}

void PulseMicHost::runCycle(float* samples, uint32_t frames) {
    if (render_)
        render_(samples, frames);
    else
        std::memset(samples, 0, size_t(frames) * sizeof(float));
    runIOOperation(driver_, feed_.id, kAudioServerPlugInIOOperationWriteMix, samples, frames);
    runIOOperation(driver_, mic_.id, kAudioServerPlugInIOOperationReadInput, samples, frames);
}

}  // namespace tavlin
