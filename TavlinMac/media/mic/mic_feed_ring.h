#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/clock.h"

namespace tavlin {

// The phone's microphone on its way to the feed device: packets of 16-bit little-endian PCM at the
// phone's rate are converted to 48 kHz float samples and queued in a ring of 16384 samples, from which
// the output unit's render callback pulls. The writer (the network server's receive queue) and the
// reader (the sound system's render thread) each hold the lock only for a short copy that allocates
// nothing.
class MicFeedRing {
  public:
    static constexpr size_t ringSize = 16384;
    static constexpr int32_t lowestRate = 8000;
    static constexpr int32_t highestRate = 96000;
    static constexpr double feedRate = 48000.0;
    // A backlog above this (100 ms) is trimmed to `prefillSamples`.
    static constexpr uint64_t overrunLimit = 4800;
    // Playback starts, and after a trim goes on, with this many samples (26.7 ms) queued.
    static constexpr uint64_t prefillSamples = 1280;
    static constexpr size_t fadeLength = 32;

    struct State {
        uint64_t readIndex = 0;   // samples taken since the last reset
        uint64_t writeIndex = 0;  // samples written since the last reset
        uint16_t activeStreamID = 0;
        uint32_t lastAudioSeq = 0;  // 0: none, any sequence is accepted
        bool hasStreamID = false;
        bool prefilling = true;
        float lastSample = 0;  // the last sample of a render served in full: where the next fade starts
        uint64_t lastPacketUptimeNs = 0;  // monotonic arrival of the last accepted packet; 0 none

        bool operator==(const State&) const = default;
    };

    explicit MicFeedRing(std::shared_ptr<Clock> clock);
    MicFeedRing(const MicFeedRing&) = delete;
    MicFeedRing& operator=(const MicFeedRing&) = delete;

    // One audio packet from the phone. Packets that are too short, at a rate outside 8000 ... 96000 Hz,
    // too short to give one sample at 48 kHz, or not newer than the last of their stream are dropped
    // without a trace. A new stream identifier starts the ring afresh.
    void ingestPCM(uint16_t streamID, uint32_t sequence, int32_t sampleRate, std::span<const uint8_t> payload);
    // Empties the ring and waits for a new stream; keeps the arrival time of the last packet unless asked.
    void resetRing(bool clearLastPacket);
    // Fills `frames` samples: silence while prefilling, then queued samples; a shortfall fades out from
    // the last sample within 32 samples, and a ring that ran dry prefills again.
    void renderFeed(float* out, size_t frames);

    State state() const;

  private:
    std::shared_ptr<Clock> clock_;
    mutable std::mutex ringLock_;
    State state_;                 // under ringLock_
    std::vector<float> samples_;  // under ringLock_; ringSize slots
};

// The packet's samples (16-bit little-endian; an odd last byte is ignored) at 48 kHz: scaled only when
// `sampleRate` is within 1 Hz of it, otherwise resampled one packet at a time (linear interpolation when
// upsampling, between means of `step`-wide windows when downsampling). Empty when no sample results.
std::vector<float> feedSamples(std::span<const uint8_t> payload, int32_t sampleRate);

}  // namespace tavlin
