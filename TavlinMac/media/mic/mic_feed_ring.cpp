#include "TavlinMac/media/mic/mic_feed_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavlin {

namespace {

constexpr float sampleScale = 1.0f / 32768.0f;
constexpr uint64_t slotMask = MicFeedRing::ringSize - 1;

int16_t sampleAt(std::span<const uint8_t> payload, size_t index) {
    return int16_t(uint16_t(payload[2 * index]) | uint16_t(uint16_t(payload[2 * index + 1]) << 8));
}

}  // namespace

std::vector<float> feedSamples(std::span<const uint8_t> payload, int32_t sampleRate) {
    const size_t count = payload.size() / 2;
    if (count == 0) return {};
    if (std::fabs(double(sampleRate) - MicFeedRing::feedRate) < 1.0) {
        std::vector<float> out(count);
        for (size_t i = 0; i < count; ++i) out[i] = float(sampleAt(payload, i)) * sampleScale;
        return out;
    }
    if (sampleRate <= 0) return {};
    const double step = double(sampleRate) / MicFeedRing::feedRate;
    const double outCount = std::trunc(double(count) / step);
    if (outCount < 1) return {};
    std::vector<float> out(static_cast<size_t>(outCount));
    const size_t last = count - 1;
    const auto x = [&](size_t index) { return float(sampleAt(payload, std::min(index, last))); };
    // Each window of the downsampler is at least two samples wide.
    const size_t width = step > 1 ? std::max<size_t>(2, size_t(std::round(step))) : 0;
    const float windowScale = width ? sampleScale / float(width) : 0;
    double position = 0;
    for (float& y : out) {
        const size_t e = size_t(position);
        const float f = float(position - double(e));
        if (width == 0) {
            const float a = x(e) * sampleScale;
            const float b = x(e + 1) * sampleScale;
            y = a + (b - a) * f;
        } else {
            float current = 0;
            float next = 0;
            for (size_t k = 0; k < width; ++k) {
                current += x(e + k);
                next += x(e + 1 + k);
            }
            current *= windowScale;
            next *= windowScale;
            y = current + (next - current) * f;
        }
        position += step;
    }
    return out;
}

MicFeedRing::MicFeedRing(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), samples_(ringSize, 0.0f) {}

void MicFeedRing::ingestPCM(uint16_t streamID, uint32_t sequence, int32_t sampleRate,
                            std::span<const uint8_t> payload) {
    if (payload.size() < 2 || sampleRate < lowestRate || sampleRate > highestRate) return;
    const double uptime = clock_->monotonic();
    const uint64_t arrivalNs = std::max<uint64_t>(1, uint64_t(std::max(0.0, uptime) * 1e9));
    const std::vector<float> converted = feedSamples(payload, sampleRate);
    if (converted.empty()) return;
    // One packet contributes at most a ring's worth: its newest samples.
    const size_t n = std::min(converted.size(), ringSize);
    const float* source = converted.data() + (converted.size() - n);

    std::lock_guard lock(ringLock_);
    State& s = state_;
    if (s.hasStreamID && s.activeStreamID == streamID) {
        if (s.lastAudioSeq != 0 && int32_t(sequence - s.lastAudioSeq) <= 0) return;
    } else {
        s.activeStreamID = streamID;
        s.hasStreamID = true;
        s.readIndex = 0;
        s.writeIndex = 0;
        s.prefilling = true;
        s.lastSample = 0;
    }
    s.lastAudioSeq = sequence;
    s.lastPacketUptimeNs = arrivalNs;
    const size_t slot = size_t(s.writeIndex & slotMask);
    const size_t first = std::min(n, ringSize - slot);
    std::memcpy(samples_.data() + slot, source, first * sizeof(float));
    std::memcpy(samples_.data(), source + first, (n - first) * sizeof(float));
    s.writeIndex += n;
    if (s.writeIndex - s.readIndex > overrunLimit) s.readIndex = s.writeIndex - prefillSamples;
}

void MicFeedRing::resetRing(bool clearLastPacket) {
    std::lock_guard lock(ringLock_);
    state_.readIndex = 0;
    state_.writeIndex = 0;
    state_.lastSample = 0;
    state_.hasStreamID = false;
    state_.prefilling = true;
    if (clearLastPacket) state_.lastPacketUptimeNs = 0;
}

void MicFeedRing::renderFeed(float* out, size_t frames) {
    if (frames == 0 || !out) return;
    size_t served = 0;
    float fadeStart = 0;
    {
        std::lock_guard lock(ringLock_);
        State& s = state_;
        const uint64_t available = s.writeIndex - s.readIndex;
        const bool waiting = s.prefilling && available < prefillSamples;
        if (!waiting) {
            s.prefilling = false;
            served = size_t(std::min<uint64_t>(available, frames));
            if (available == 0) {
                // Ran dry: fade out from the last sample played and wait for a prefill again.
                fadeStart = s.lastSample;
                s.lastSample = 0;
                s.prefilling = true;
            } else {
                const size_t slot = size_t(s.readIndex & slotMask);
                const size_t first = std::min(served, ringSize - slot);
                std::memcpy(out, samples_.data() + slot, first * sizeof(float));
                std::memcpy(out + first, samples_.data(), (served - first) * sizeof(float));
                s.readIndex += served;
                if (available < frames) {
                    fadeStart = out[served - 1];
                    s.lastSample = 0;
                } else {
                    s.lastSample = out[served - 1];
                }
            }
        }
    }
    size_t next = served;
    if (fadeStart != 0) {
        const size_t length = std::min(frames - served, fadeLength);
        for (size_t k = 0; k < length; ++k)
            out[next++] = (1.0f - float(k + 1) / float(length)) * fadeStart;
    }
    std::fill(out + next, out + frames, 0.0f);
}

MicFeedRing::State MicFeedRing::state() const {
    std::lock_guard lock(ringLock_);
    return state_;
}

}  // namespace tavlin
