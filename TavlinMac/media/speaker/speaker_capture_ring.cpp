#include "TavlinMac/media/speaker/speaker_capture_ring.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tavlin {

SourcePCMFormat makeSourceFormat(const AudioStreamDescription& description, double fallbackRate) {
    SourcePCMFormat format;
    format.channels = std::max<uint32_t>(description.channelsPerFrame, 1);
    format.sampleRate = description.sampleRate > 0 ? description.sampleRate : fallbackRate;
    format.isNonInterleaved = description.isNonInterleaved;
    if (description.formatID == 0) {
        format.isFloat = true;
        format.bitsPerChannel = 32;
        format.bytesPerSample = 4;
        format.isBigEndian = false;
        format.isAlignedHigh = false;
        return format;
    }
    format.isFloat = description.isFloat;
    format.isBigEndian = description.isBigEndian;
    format.isAlignedHigh = description.isAlignedHigh;
    format.bitsPerChannel = description.bitsPerChannel ? description.bitsPerChannel : (format.isFloat ? 32 : 16);
    if (description.bytesPerFrame == 0) {
        format.bytesPerSample = std::max<size_t>((format.bitsPerChannel + 7) / 8, 1);
    } else if (format.isNonInterleaved) {
        format.bytesPerSample = description.bytesPerFrame;
    } else if (description.bytesPerFrame < format.channels) {
        format.bytesPerSample = 1;
    } else {
        format.bytesPerSample = description.bytesPerFrame / format.channels;
    }
    return format;
}

namespace {

bool isPlanar(std::span<const AudioBufferView> buffers, const SourcePCMFormat& format) {
    return buffers.size() >= 2 || format.isNonInterleaved;
}

// The bytes of one sample, in the machine's order.
template <size_t N>
void loadBytes(const uint8_t* at, bool bigEndian, uint8_t (&bytes)[N]) {
    std::memcpy(bytes, at, N);
    if (bigEndian != (std::endian::native == std::endian::big)) std::reverse(bytes, bytes + N);
}

float decodeSample(const uint8_t* at, const SourcePCMFormat& format) {
    const size_t b = format.bytesPerSample;
    const bool big = format.isBigEndian;
    const auto int16At = [&] {
        uint8_t raw[2];
        loadBytes(at, big, raw);
        int16_t v;
        std::memcpy(&v, raw, 2);
        return float(v) * (1.0f / 32768.0f);
    };
    const auto int32At = [&] {
        uint8_t raw[4];
        loadBytes(at, big, raw);
        int32_t v;
        std::memcpy(&v, raw, 4);
        return float(double(v) * (1.0 / 2147483648.0));
    };
    const auto packed24At = [&] {
        const uint32_t b0 = at[0], b1 = at[1], b2 = at[2];
        uint32_t v = big ? (b0 << 16) | (b1 << 8) | b2 : (b2 << 16) | (b1 << 8) | b0;
        int32_t s = int32_t(v << 8) >> 8;
        return float(double(s) * (1.0 / 8388608.0));
    };
    if (format.isFloat) {
        if (format.bitsPerChannel == 64 || b == 8) {
            uint8_t raw[8];
            loadBytes(at, big, raw);
            double v;
            std::memcpy(&v, raw, 8);
            return float(v);
        }
        uint8_t raw[4];
        loadBytes(at, big, raw);
        float v;
        std::memcpy(&v, raw, 4);
        return v;
    }
    if (b == 2) return int16At();
    if (b == 3) return packed24At();
    if (b == 4) {
        if (format.bitsPerChannel == 24 && !format.isAlignedHigh) {
            uint8_t raw[4];
            loadBytes(at, big, raw);
            uint32_t word;
            std::memcpy(&word, raw, 4);
            const int32_t s = int32_t(word << 8) >> 8;
            return float(double(s) * (1.0 / 8388608.0));
        }
        return int32At();
    }
    if (format.bitsPerChannel == 24 && b >= 3) return packed24At();
    if (format.bitsPerChannel == 32 && b >= 4) return int32At();
    return b >= 2 ? int16At() : 0.0f;
}

}  // namespace

size_t framesIn(std::span<const AudioBufferView> buffers, const SourcePCMFormat& format) {
    if (buffers.empty() || !buffers[0].data || buffers[0].byteSize == 0) return 0;
    const size_t b = std::max<size_t>(format.bytesPerSample, 1);
    if (isPlanar(buffers, format)) return buffers[0].byteSize < b ? 0 : buffers[0].byteSize / b;
    const size_t c = std::max<uint32_t>(buffers[0].channels, 1);
    return buffers[0].byteSize / (b * c);
}

void convertToStereo(std::span<const AudioBufferView> buffers, const SourcePCMFormat& format, size_t total,
                     size_t first, size_t count, float* out, float& peak) {
    if (count == 0) return;
    const size_t b = std::max<size_t>(format.bytesPerSample, 1);
    const bool planar = isPlanar(buffers, format);
    const auto* left = static_cast<const uint8_t*>(buffers[0].data);
    const uint8_t* right = nullptr;
    if (planar && buffers.size() >= 2 && buffers[1].data && buffers[1].byteSize >= total * b)
        right = static_cast<const uint8_t*>(buffers[1].data);
    const size_t c = std::max<uint32_t>(buffers[0].channels, 1);
    float maxSeen = peak;
    const bool fast = format.isFloat && b == 4 && !format.isBigEndian;
    for (size_t i = 0; i < count; ++i) {
        const size_t frame = first + i;
        float l, r;
        if (fast) {
            if (planar) {
                std::memcpy(&l, left + frame * 4, 4);
                if (right) std::memcpy(&r, right + frame * 4, 4);
                else r = l;
            } else {
                std::memcpy(&l, left + frame * c * 4, 4);
                if (c >= 2) std::memcpy(&r, left + frame * c * 4 + 4, 4);
                else r = l;
            }
        } else if (planar) {
            l = decodeSample(left + frame * b, format);
            r = right ? decodeSample(right + frame * b, format) : l;
        } else {
            const uint8_t* at = left + frame * b * c;
            l = decodeSample(at, format);
            r = c >= 2 ? decodeSample(at + b, format) : l;
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
        maxSeen = std::max({maxSeen, std::fabs(l), std::fabs(r)});
    }
    peak = maxSeen;
}

SpeakerCaptureRing::SpeakerCaptureRing() : frames_(capacityFrames * 2, 0.0f) {}

bool SpeakerCaptureRing::write(std::span<const AudioBufferView> buffers) {
    Counters seen;
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        seen = state_;
    }
    if (!seen.capturing) return false;
    const size_t frames = framesIn(buffers, seen.sourceFormat);
    if (frames == 0) return false;
    const size_t used = size_t(std::min<uint64_t>(seen.writeFrame - seen.readFrame, capacityFrames));
    const size_t n = std::min(capacityFrames - used, frames);
    if (n == 0) return true;
    float peak = 0;
    const size_t slot = size_t(seen.writeFrame % capacityFrames);
    const size_t firstRun = std::min(n, capacityFrames - slot);
    convertToStereo(buffers, seen.sourceFormat, frames, 0, firstRun, frames_.data() + 2 * slot, peak);
    convertToStereo(buffers, seen.sourceFormat, frames, firstRun, n - firstRun, frames_.data(), peak);
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    // A reset came in between: the frames belong to no capture.
    if (!state_.capturing || state_.epoch != seen.epoch || state_.writeFrame != seen.writeFrame) return false;
    state_.writeFrame += n;
    if (peak > silenceFloor) state_.nonZeroSeen = true;
    return true;
}

void SpeakerCaptureRing::reset() {
    std::lock_guard lock(mutex_);
    const uint64_t epoch = state_.epoch + 1;
    state_ = Counters{};
    state_.epoch = epoch;
}

void SpeakerCaptureRing::beginCapture(const SourcePCMFormat& format) {
    std::lock_guard lock(mutex_);
    state_.sourceFormat = format;
    state_.nonZeroSeen = false;
    state_.writeFrame = 0;
    state_.readFrame = 0;
    state_.capturing = true;
    ++state_.epoch;
}

void SpeakerCaptureRing::setFormat(const SourcePCMFormat& format) {
    std::lock_guard lock(mutex_);
    state_.sourceFormat = format;
}

void SpeakerCaptureRing::stopCapture() {
    std::lock_guard lock(mutex_);
    state_.capturing = false;
    state_.nonZeroSeen = false;
    state_.writeFrame = 0;
    state_.readFrame = 0;
    ++state_.epoch;
}

size_t SpeakerCaptureRing::read(float* out, size_t maxFrames, double& rate) {
    uint64_t readFrame, writeFrame, epoch;
    {
        std::lock_guard lock(mutex_);
        if (!state_.capturing || state_.readFrame == state_.writeFrame) return 0;
        readFrame = state_.readFrame;
        writeFrame = state_.writeFrame;
        rate = state_.sourceFormat.sampleRate;
        epoch = state_.epoch;
    }
    const size_t n = size_t(std::min<uint64_t>(writeFrame - readFrame, maxFrames));
    const size_t slot = size_t(readFrame % capacityFrames);
    const size_t firstRun = std::min(n, capacityFrames - slot);
    std::memcpy(out, frames_.data() + 2 * slot, firstRun * 2 * sizeof(float));
    std::memcpy(out + 2 * firstRun, frames_.data(), (n - firstRun) * 2 * sizeof(float));
    std::lock_guard lock(mutex_);
    // Stopped meanwhile: the copy belongs to no capture.
    if (!state_.capturing || state_.epoch != epoch || state_.readFrame != readFrame) return 0;
    state_.readFrame += n;
    return n;
}

SpeakerCaptureRing::Counters SpeakerCaptureRing::counters() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace tavlin
