#include "TavlinMac/media/speaker/speaker_chunker.h"

#include <algorithm>
#include <cmath>

namespace tavlin {

namespace {

constexpr size_t accumulatorReserve = 7680;  // 80 ms
constexpr size_t compactAfter = 3840;        // 40 ms consumed
constexpr size_t converterSlice = 2048;
constexpr float silenceRMS = 0.0005f;

}  // namespace

int16_t pcm16FromFloat(float x) {
    if (std::isnan(x) || x >= 1.0f) return 32767;
    if (x < -1.0f) return -32768;
    const float scaled = x >= 0 ? x * 32767.0f : x * 32768.0f;
    const float rounded = scaled >= 0 ? scaled + 0.49999997f : scaled - 0.49999997f;
    return int16_t(rounded);
}

SpeakerChunker::SpeakerChunker(ResamplerFactory makeResampler) : makeResampler_(std::move(makeResampler)) {
    accumulator_.reserve(accumulatorReserve);
    left_.resize(converterSlice);
    right_.resize(converterSlice);
}

bool SpeakerChunker::ensureConverter(double rate) {
    if (converter_ && std::fabs(converter_->inputRate() - rate) < 0.5) return true;
    if (!(rate >= 8000 && rate <= 384000) || !makeResampler_) return false;
    std::unique_ptr<Resampler> made = makeResampler_(rate);
    // A converter that cannot be built leaves the last one alone; its frames are dropped.
    if (!made) return false;
    converter_ = std::move(made);
    return true;
}

void SpeakerChunker::append(const float* frames, size_t n, double rate) {
    if (std::fabs(rate - 48000.0) < 0.5) {
        accumulator_.insert(accumulator_.end(), frames, frames + 2 * n);
        return;
    }
    if (!ensureConverter(rate)) return;
    for (size_t done = 0; done < n;) {
        const size_t slice = std::min(converterSlice, n - done);
        for (size_t i = 0; i < slice; ++i) {
            left_[i] = frames[2 * (done + i)];
            right_[i] = frames[2 * (done + i) + 1];
        }
        converter_->convert(left_.data(), right_.data(), slice, accumulator_);
        done += slice;
    }
}

void SpeakerChunker::hand(const Control& control, uint8_t flags, std::span<const uint8_t> payload) {
    ++audioSeq_;
    if (control.receiver) control.receiver(audioSeq_, 48000, 2, flags, payload);
}

void SpeakerChunker::emitChunks(Owner& owner) {
    while (accumulator_.size() - readCursor_ >= chunkSamples) {
        const float* samples = accumulator_.data() + readCursor_;
        readCursor_ += chunkSamples;
        float sum = 0;
        for (size_t i = 0; i < chunkSamples; ++i) {
            const float x = samples[i];
            const int16_t v = pcm16FromFloat(x);
            chunk_[2 * i] = uint8_t(uint16_t(v) & 0xff);
            chunk_[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
            sum += x * x;
        }
        const Control control = owner.control();
        if (!control.active) {
            reset();
            return;
        }
        const float rms = std::sqrt(sum / float(chunkSamples));
        const uint8_t base = control.muteHost ? speakerFlagHostMuted : 0;
        const uint8_t silentFlags = base | (control.permissionRequired ? speakerFlagPermissionMissing : 0);
        // Not-a-number counts as audible, as its comparison with the floor fails.
        if (rms < silenceRMS) {
            ++consecutiveSilentChunks_;
            if (consecutiveSilentChunks_ <= silentChunksSent) {
                hand(control, silentFlags, chunk_);
                continue;
            }
            const bool wasGated = silenceGated_;
            silenceGated_ = true;
            ++silentChunksSinceKeepalive_;
            if (wasGated) {
                if (silentChunksSinceKeepalive_ < keepaliveEvery) continue;
                silentChunksSinceKeepalive_ = 0;
            } else {
                silentChunksSinceKeepalive_ = 0;
                owner.silenceGateClosed();
            }
            hand(control, silentFlags | speakerFlagKeepalive, {});
            continue;
        }
        const bool wasGated = silenceGated_;
        silenceGated_ = false;
        consecutiveSilentChunks_ = 0;
        silentChunksSinceKeepalive_ = 0;
        owner.audibleChunk(wasGated);
        hand(control, base, chunk_);
    }
    if (readCursor_ == 0) return;
    if (readCursor_ == accumulator_.size()) {
        accumulator_.clear();
        readCursor_ = 0;
    } else if (readCursor_ >= compactAfter) {
        accumulator_.erase(accumulator_.begin(), accumulator_.begin() + std::ptrdiff_t(readCursor_));
        readCursor_ = 0;
    }
}

void SpeakerChunker::sendPermissionFrame(Owner& owner) {
    const Control control = owner.control();
    if (!control.permissionRequired || !control.receiver) return;
    const uint8_t base = control.muteHost ? speakerFlagHostMuted : 0;
    hand(control, base | speakerFlagKeepalive | speakerFlagPermissionMissing, {});
}

void SpeakerChunker::reset() {
    accumulator_.clear();
    readCursor_ = 0;
    converter_.reset();
    audioSeq_ = 0;
    consecutiveSilentChunks_ = 0;
    silentChunksSinceKeepalive_ = 0;
    silenceGated_ = false;
}

}  // namespace tavlin
