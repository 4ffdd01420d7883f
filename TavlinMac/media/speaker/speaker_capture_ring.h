#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/system_audio_capture.h"

namespace tavlin {

// The layout of the buffers that feed the capture ring.
struct SourcePCMFormat {
    double sampleRate = 48000;
    uint32_t channels = 2;
    bool isFloat = true;
    bool isNonInterleaved = false;
    bool isBigEndian = false;
    bool isAlignedHigh = false;
    uint32_t bitsPerChannel = 32;
    size_t bytesPerSample = 4;

    bool operator==(const SourcePCMFormat&) const = default;
};

// The ring's format for a stream description; `fallbackRate` when it gives no rate.
SourcePCMFormat makeSourceFormat(const AudioStreamDescription& description, double fallbackRate);

// Frames of a buffer list in `format` (0 when it holds none).
size_t framesIn(std::span<const AudioBufferView> buffers, const SourcePCMFormat& format);

// Converts frames [first, first + count) of a buffer list in `format` into interleaved stereo float
// frames at `out` (2 floats a frame), raising `peak` to the largest magnitude seen. `total` is the count
// of frames the delivery is taken for (framesIn, limited): a second planar buffer shorter than that is
// not used. Mono and a missing second channel give left = right; channels past two are ignored.
void convertToStereo(std::span<const AudioBufferView> buffers, const SourcePCMFormat& format, size_t total,
                     size_t first, size_t count, float* out, float& peak);

// The capture ring: 16,384 interleaved stereo float frames between the capture thread, which never waits
// (a busy lock costs the buffer), and the drain. The ring never overwrites unread frames.
class SpeakerCaptureRing {
  public:
    static constexpr size_t capacityFrames = 16384;
    static constexpr float silenceFloor = 0.00001f;

    SpeakerCaptureRing();

    // The capture side: converts and commits what fits. True when the drain should be woken (frames were
    // committed, or the ring is full).
    bool write(std::span<const AudioBufferView> buffers);
    // Idle, counters 0, default format.
    void reset();
    // Capturing from 0 with this format.
    void beginCapture(const SourcePCMFormat& format);
    // Replaces the format; the counters stay.
    void setFormat(const SourcePCMFormat& format);
    // Capturing false and counters 0 (a stop); the format stays.
    void stopCapture();

    // The drain side: copies up to `maxFrames` unread frames into `out` and consumes them. Returns the
    // frames taken (0 when idle or empty) and the source rate in `rate`.
    size_t read(float* out, size_t maxFrames, double& rate);

    struct Counters {
        bool capturing = false;
        uint64_t writeFrame = 0;
        uint64_t readFrame = 0;
        SourcePCMFormat sourceFormat;
        bool nonZeroSeen = false;
        // Moves with every reset, start and stop: a capture or drain pass that straddles one is dropped
        // even when the counters happen to read the same again.
        uint64_t epoch = 0;
    };
    Counters counters() const;

  private:
    mutable std::mutex mutex_;
    Counters state_;
    // Written only by the capture side between its two lock sections, read only by the drain for frames
    // already committed.
    std::vector<float> frames_;
};

}  // namespace tavlin
