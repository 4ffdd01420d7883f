#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tavlin {

// The layout of captured audio, as the sound system describes it. A description with format 0 says
// nothing beyond its rate and channels: the samples are then 32-bit float.
struct AudioStreamDescription {
    double sampleRate = 0;
    uint32_t formatID = 0;  // 0: not given; any other value: linear PCM described by the fields below
    bool isFloat = false;
    bool isBigEndian = false;
    bool isAlignedHigh = false;  // samples narrower than their container sit in its high bits
    bool isNonInterleaved = false;
    uint32_t bytesPerFrame = 0;  // of one buffer: one channel's sample when non-interleaved
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;

    bool operator==(const AudioStreamDescription&) const = default;
};

// One buffer of a delivery: interleaved frames of `channels` samples, or one channel of a planar
// delivery. The bytes are valid only during the callback.
struct AudioBufferView {
    const void* data = nullptr;
    uint32_t byteSize = 0;
    uint32_t channels = 0;
};

// A running capture of everything the default output plays (a private tap on it). Destroying it tears it
// down: the buffer callback is not running and never runs again once the destructor has returned, and
// any host muting it caused is undone.
class SystemAudioTap {
  public:
    virtual ~SystemAudioTap() = default;
    // The layout of the delivered buffers; absent when it cannot be read.
    virtual std::optional<AudioStreamDescription> sourceFormat() = 0;
    // Changes the live tap's host muting; false when the tap cannot change it (the caller rebuilds it).
    virtual bool retargetMute(bool muteHost) = 0;
};

// Captures the sound the computer plays, as a tap that keeps or mutes the host's own output.
class SystemAudioCapture {
  public:
    struct TapParameters {
        std::string tapName;
        // Mute the host's output while tapped (the phone plays it instead).
        bool muteHost = false;
        std::string deviceName;
        std::string uidPrefix;
        // Frames per delivered buffer to ask for; 0 leaves it to the sound system.
        uint32_t bufferFrames = 0;
    };
    // Receives every captured buffer list on the capture's own thread, which must not wait for anything.
    using BufferListCallback = std::function<void(std::span<const AudioBufferView> buffers)>;
    // The tap's buffer format may have changed (read it again with sourceFormat()); on the capture's thread.
    using FormatChanged = std::function<void()>;

    struct StartResult {
        std::unique_ptr<SystemAudioTap> tap;  // absent on failure, with nothing left behind
        std::string error;                    // the sound system's own text on failure
    };

    virtual ~SystemAudioCapture() = default;

    // Whether this kind of capture can exist here at all (a start may still fail).
    virtual bool available() const = 0;
    // Whether a tap without the recording permission delivers silence: only then does silence while the
    // output plays mean that the permission is missing.
    virtual bool silenceMeansMissingPermission() const { return false; }

    virtual StartResult start(const TapParameters& parameters, BufferListCallback onBuffers,
                              FormatChanged onFormat) = 0;
    // Undoes what a run of this program that ended without tearing its taps down left behind (a host
    // still muted); called once at start, may wait for the sound system.
    virtual void removeLeftovers() {}

    // Events of the default output, on the capture's thread: the default output device changed, whether
    // it plays may have changed, or a tap started or ended muting the host (where a tap that keeps the
    // host's sound hears it changes).
    enum class OutputEvent : uint8_t { defaultChanged, runningChanged, mutingChanged };
    using OutputListener = std::function<void(OutputEvent event)>;
    virtual uint64_t addOutputListener(OutputListener listener) = 0;
    // Once this returns, the listener is not running and never runs again.
    virtual void removeOutputListener(uint64_t id) = 0;
};

// The second way to capture system sound, started asynchronously in two steps: prepare (find what to
// capture and build the stream) and start. Completions may come on any thread.
class SystemAudioFallbackCapture {
  public:
    struct Failure {
        std::string text;
        bool permissionDenied = false;  // the user declined the capture
    };

    // A prepared or running stream; destroying it detaches and stops it.
    class Stream {
      public:
        virtual ~Stream() = default;
        // Starts delivering; `done` hears no failure once buffers flow.
        virtual void start(std::function<void(std::optional<Failure>)> done) = 0;
    };

    // Buffers arrive on a thread of the capture, each with its own layout when it carries one; a stream
    // stopped later by an error reports it.
    using BufferListCallback = std::function<void(const std::optional<AudioStreamDescription>& format,
                                                  std::span<const AudioBufferView> buffers)>;
    using StreamError = std::function<void(Failure)>;
    using Prepared = std::function<void(std::unique_ptr<Stream> stream, std::optional<Failure> failure)>;

    virtual ~SystemAudioFallbackCapture() = default;
    virtual void prepare(BufferListCallback onBuffers, StreamError onError, Prepared done) = 0;
};

}  // namespace tavlin
