#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "TavlinMac/services/wireless_speaker_service.h"
#include "platform/resampler.h"

namespace tavlin {

// Flag bits of a speaker frame.
inline constexpr uint8_t speakerFlagHostMuted = 1;
inline constexpr uint8_t speakerFlagKeepalive = 2;
inline constexpr uint8_t speakerFlagPermissionMissing = 4;

// One sample to signed 16-bit: 1.0 and above (and not-a-number) give 32767, below -1.0 gives -32768,
// halves round away from zero.
int16_t pcm16FromFloat(float x);

// Cuts 48 kHz stereo float audio into 5 ms chunks of 16-bit PCM and hands them out, closing a silence gate
// after 40 silent chunks in a row (a keepalive then every 50 chunks). Other rates go through a converter
// first. Everything here runs on the speaker's drain queue; the owner answers for the control state.
class SpeakerChunker {
  public:
    static constexpr size_t chunkSamples = 480;  // 240 stereo frames
    static constexpr size_t silentChunksSent = 40;
    static constexpr size_t keepaliveEvery = 50;

    struct Control {
        bool active = false;
        bool muteHost = false;
        bool permissionRequired = false;
        WirelessSpeakerService::AudioFrame receiver;
    };
    class Owner {
      public:
        virtual ~Owner() = default;
        // The control state and a copy of the receiver, read under the owner's lock.
        virtual Control control() = 0;
        // The gate has just closed.
        virtual void silenceGateClosed() = 0;
        // An audible chunk; `gateWasClosed` when it reopens the gate.
        virtual void audibleChunk(bool gateWasClosed) = 0;
    };

    explicit SpeakerChunker(ResamplerFactory makeResampler);

    // Appends `n` interleaved stereo frames at `rate`, converted to 48 kHz when the rate is 0.5 Hz or more
    // away from it; frames no converter can take are dropped.
    void append(const float* frames, size_t n, double rate);
    // Hands out every whole chunk waiting; when the owner is no longer active, resets instead.
    void emitChunks(Owner& owner);
    // A frame flagged keepalive and missing permission, when the permission is still missing.
    void sendPermissionFrame(Owner& owner);
    // Nothing waiting, no converter, sequence 0, gate open.
    void reset();

    size_t pendingSamples() const { return accumulator_.size() - readCursor_; }

  private:
    void hand(const Control& control, uint8_t flags, std::span<const uint8_t> payload);
    bool ensureConverter(double rate);

    ResamplerFactory makeResampler_;
    std::vector<float> accumulator_;
    size_t readCursor_ = 0;
    std::unique_ptr<Resampler> converter_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::array<uint8_t, chunkSamples * 2> chunk_{};
    uint32_t audioSeq_ = 0;
    size_t consecutiveSilentChunks_ = 0;
    size_t silentChunksSinceKeepalive_ = 0;
    bool silenceGated_ = false;
};

}  // namespace tavlin
