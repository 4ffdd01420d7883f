#include "tests/support/mic_host/pulse_recorder.h"

#include <pulse/simple.h>

namespace tavlin::test {

PulseRecorder::PulseRecorder(const std::string& source) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    // Fragments of 10 ms, so that stop() loses little.
    pa_buffer_attr attributes{};
    attributes.maxlength = UINT32_MAX;
    attributes.fragsize = 480 * sizeof(float);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Tavlin test recorder", PA_STREAM_RECORD, source.c_str(),
                                      "record", &spec, nullptr, &attributes, &error);
    opened_ = stream != nullptr;
    if (!stream) return;
    thread_ = std::thread([this, stream] {
        std::vector<float> chunk(480);
        while (running_.load()) {
            if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) break;
            std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        }
        pa_simple_free(stream);
    });
}

PulseRecorder::~PulseRecorder() {
    stop();
}

size_t PulseRecorder::received() {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

std::vector<float> PulseRecorder::stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return std::move(samples_);
}

}  // namespace tavlin::test
