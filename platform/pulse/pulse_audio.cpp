#include "platform/pulse/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/pulse/pulse_marks.h"

namespace tavlin {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Results of one request, filled by its callbacks.
struct SinkReply {
    bool done = false;
    std::optional<AudioOutput> output;
    pa_cvolume volume{};
};

struct ServerReply {
    bool done = false;
    std::string defaultSink;
};

struct StreamsReply {
    bool done = false;
    bool failed = false;
    std::vector<AudioPlaybackStream> streams;
};

struct SuccessReply {
    bool done = false;
    bool success = false;
};

int32_t pidOf(const pa_proplist* properties) {
    const char* text = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > INT32_MAX) return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

struct PulseAudio::Impl {
    Options options;
    std::mutex mutex;  // one request at a time on the one connection
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    ~Impl() { disconnect(); }

    void disconnect() {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_mainloop_free(loop);
            loop = nullptr;
        }
    }

    // Runs the loop until `done` says so or the deadline passes; false on time-out or a broken link.
    template <typename Done>
    bool runUntil(SteadyClock::time_point deadline, Done done) {
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) return false;
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
            if (pa_mainloop_poll(loop) < 0) return false;
            if (pa_mainloop_dispatch(loop) < 0) return false;
        }
        return true;
    }

    // A ready connection, made afresh when there is none or the last one broke.
    bool connected(SteadyClock::time_point deadline) {
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return true;
        disconnect();
        loop = pa_mainloop_new();
        if (!loop) return false;
        context = pa_context_new(pa_mainloop_get_api(loop), "Tavlin");
        if (!context) return false;
        const char* server = options.server ? options.server->c_str() : nullptr;
        if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            disconnect();
            return false;
        }
        const bool settled = runUntil(deadline, [&] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled || pa_context_get_state(context) != PA_CONTEXT_READY) {
            disconnect();
            return false;
        }
        return true;
    }

    // Waits for an operation; a time-out cancels it, so that no callback outlives its reply record.
    template <typename Done>
    bool await(pa_operation* operation, SteadyClock::time_point deadline, Done done) {
        if (!operation) return false;
        const bool finished = runUntil(deadline, done);
        if (!finished) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        if (!finished) disconnect();  // a half-answered link is not trusted again
        return finished;
    }

    std::optional<std::string> defaultSinkName(SteadyClock::time_point deadline) {
        ServerReply reply;
        auto* operation = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* r = static_cast<ServerReply*>(data);
                if (info && info->default_sink_name) r->defaultSink = info->default_sink_name;
                r->done = true;
            },
            &reply);
        if (!await(operation, deadline, [&] { return reply.done; })) return std::nullopt;
        if (reply.defaultSink.empty()) return std::nullopt;
        return reply.defaultSink;
    }

    static void takeSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* r = static_cast<SinkReply*>(data);
        if (eol != 0) {
            r->done = true;
            return;
        }
        if (!info || r->output) return;
        AudioOutput output;
        output.id = info->index;
        output.name = info->name ? info->name : "";
        if (pa_cvolume_valid(&info->volume))
            output.volume = double(pa_cvolume_max(&info->volume)) / double(PA_VOLUME_NORM);
        output.muted = info->mute != 0;
        output.running = info->state == PA_SINK_RUNNING;
        r->output = std::move(output);
        r->volume = info->volume;
    }

    SinkReply sinkByName(const std::string& name, SteadyClock::time_point deadline) {
        SinkReply reply;
        auto* operation = pa_context_get_sink_info_by_name(context, name.c_str(), takeSink, &reply);
        if (!await(operation, deadline, [&] { return reply.done; })) return {};
        return reply;
    }

    SinkReply sinkByIndex(uint32_t index, SteadyClock::time_point deadline) {
        SinkReply reply;
        auto* operation = pa_context_get_sink_info_by_index(context, index, takeSink, &reply);
        if (!await(operation, deadline, [&] { return reply.done; })) return {};
        return reply;
    }

    // Whether a mute sink of ours holds a stream that plays. Found by its mark, not its name: a leftover
    // of a killed run may hold the name, and the live sink then carries a suffix.
    bool muteSinkRunning(SteadyClock::time_point deadline) {
        struct Reply {
            bool done = false;
            bool running = false;
        } reply;
        auto* operation = pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* r = static_cast<Reply*>(data);
                if (eol != 0) {
                    r->done = true;
                    return;
                }
                if (info && info->state == PA_SINK_RUNNING &&
                    pulse_marks::isOurMuteSink(info->name, info->description, info->proplist))
                    r->running = true;
            },
            &reply);
        return await(operation, deadline, [&] { return reply.done; }) && reply.running;
    }

    bool awaitSuccess(pa_operation* operation, SuccessReply& reply, SteadyClock::time_point deadline) {
        return await(operation, deadline, [&] { return reply.done; }) && reply.success;
    }

    static void takeSuccess(pa_context*, int success, void* data) {
        auto* r = static_cast<SuccessReply*>(data);
        r->success = success != 0;
        r->done = true;
    }

    SteadyClock::time_point deadline() const { return SteadyClock::now() + options.timeout; }
};

PulseAudio::PulseAudio() : PulseAudio(Options{}) {}

PulseAudio::PulseAudio(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

PulseAudio::~PulseAudio() = default;

std::optional<AudioOutput> PulseAudio::defaultOutput() {
    std::lock_guard lock(impl_->mutex);
    const auto deadline = impl_->deadline();
    if (!impl_->connected(deadline)) return std::nullopt;
    const auto name = impl_->defaultSinkName(deadline);
    if (!name) return std::nullopt;
    auto output = impl_->sinkByName(*name, deadline).output;
    // While the phone plays the sound and the host is muted, the programs play into our mute sink: the
    // output still counts as playing.
    if (output && !output->running && *name != pulse_marks::muteSinkName) output->running = impl_->muteSinkRunning(deadline);
    return output;
}

bool PulseAudio::setOutputVolume(uint32_t outputID, double volume) {
    if (!std::isfinite(volume) || volume < 0) return false;
    std::lock_guard lock(impl_->mutex);
    const auto deadline = impl_->deadline();
    if (!impl_->connected(deadline)) return false;
    SinkReply sink = impl_->sinkByIndex(outputID, deadline);
    if (!sink.output || !pa_cvolume_valid(&sink.volume)) return false;
    const double wanted = std::round(volume * double(PA_VOLUME_NORM));
    const auto level = static_cast<pa_volume_t>(std::min(wanted, double(PA_VOLUME_MAX)));
    pa_cvolume channels = sink.volume;
    // Scaling keeps the balance between channels; a silent device has none to keep.
    if (pa_cvolume_max(&channels) == PA_VOLUME_MUTED)
        pa_cvolume_set(&channels, channels.channels, level);
    else
        pa_cvolume_scale(&channels, level);
    SuccessReply reply;
    auto* operation =
        pa_context_set_sink_volume_by_index(impl_->context, outputID, &channels, Impl::takeSuccess, &reply);
    return impl_->awaitSuccess(operation, reply, deadline);
}

bool PulseAudio::setOutputMute(uint32_t outputID, bool muted) {
    std::lock_guard lock(impl_->mutex);
    const auto deadline = impl_->deadline();
    if (!impl_->connected(deadline)) return false;
    SuccessReply reply;
    auto* operation =
        pa_context_set_sink_mute_by_index(impl_->context, outputID, muted ? 1 : 0, Impl::takeSuccess, &reply);
    return impl_->awaitSuccess(operation, reply, deadline);
}

std::optional<std::vector<AudioPlaybackStream>> PulseAudio::playbackStreams() {
    std::lock_guard lock(impl_->mutex);
    const auto deadline = impl_->deadline();
    if (!impl_->connected(deadline)) return std::nullopt;
    StreamsReply reply;
    auto* operation = pa_context_get_sink_input_info_list(
        impl_->context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto* r = static_cast<StreamsReply*>(data);
            if (eol != 0) {
                r->failed = eol < 0;
                r->done = true;
                return;
            }
            if (!info) return;
            AudioPlaybackStream stream;
            stream.pid = pidOf(info->proplist);
            stream.outputID = info->sink;
            stream.playing = info->corked == 0;
            if (const char* id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID))
                stream.applicationID = id;
            r->streams.push_back(std::move(stream));
        },
        &reply);
    if (!impl_->await(operation, deadline, [&] { return reply.done; }) || reply.failed) return std::nullopt;
    return std::move(reply.streams);
}

}  // namespace tavlin
