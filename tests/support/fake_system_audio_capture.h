#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_audio_capture.h"

namespace tavlin {

// A scripted system-audio capture. Taps record their life as lines ("START Corvane Wireless Speaker Tap
// mute=1", "RETARGET mute=0", "TEARDOWN Corvane Wireless Speaker Tap"); a test delivers buffers to the live
// taps with deliver(), on its own thread, and sends output events with sendOutputEvent(). Like the platform's
// taps, it says that silence while the output plays means a missing permission.
class FakeSystemAudioCapture final : public SystemAudioCapture {
  public:
    bool available() const override;
    bool silenceMeansMissingPermission() const override { return true; }
    StartResult start(const TapParameters& parameters, BufferListCallback onBuffers, FormatChanged onFormat) override;
    uint64_t addOutputListener(OutputListener listener) override;
    void removeOutputListener(uint64_t id) override;

    void setAvailable(bool available);
    // Absent: starts succeed; else they fail with this text.
    void setStartFailure(std::optional<std::string> text);
    void setRetargetAccepted(bool accepted);
    void setFormat(std::optional<AudioStreamDescription> format);
    // Hands the buffer list to every live tap; false when none lives.
    bool deliver(std::span<const AudioBufferView> buffers);
    // Interleaved float frames of `channels` channels, to every live tap.
    bool deliverInterleaved(const std::vector<float>& samples, uint32_t channels);
    // Tells the live taps their format changed.
    void changeFormat();
    void sendOutputEvent(OutputEvent event);

    std::vector<std::string> lines() const;
    size_t liveTaps() const;

  private:
    class Tap;
    struct State {
        bool available = true;
        std::optional<std::string> startFailure;
        bool retargetAccepted = false;
        std::optional<AudioStreamDescription> format;
        std::map<uint64_t, std::pair<BufferListCallback, FormatChanged>> taps;
        std::map<uint64_t, OutputListener> listeners;
        uint64_t nextID = 1;
        std::vector<std::string> lines;
    };
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<State> state_ = std::make_shared<State>();
    // Held while callbacks run, so that a removal waits for a call under way.
    std::shared_ptr<std::recursive_mutex> delivering_ = std::make_shared<std::recursive_mutex>();
};

// A scripted fallback capture: prepare and start wait for the test to complete them (completePrepare,
// completeStart), from any thread. Streams record "PREPARED", "STARTED" and "STOPPED".
class FakeFallbackCapture final : public SystemAudioFallbackCapture {
  public:
    void prepare(BufferListCallback onBuffers, StreamError onError, Prepared done) override;

    bool preparePending() const;
    bool startPending() const;
    // Answers the oldest prepare: a stream, or the failure.
    void completePrepare(std::optional<Failure> failure = std::nullopt);
    // Answers the pending start.
    void completeStart(std::optional<Failure> failure = std::nullopt);
    // Buffers from the running stream (with their own layout when given); false without one.
    bool deliver(const std::optional<AudioStreamDescription>& format, std::span<const AudioBufferView> buffers);
    // The running stream stops with an error.
    void fail(Failure failure);
    std::vector<std::string> lines() const;

  private:
    class FakeStream;
    struct State {
        std::vector<std::tuple<BufferListCallback, StreamError, Prepared>> prepares;
        std::function<void(std::optional<Failure>)> start;
        BufferListCallback liveBuffers;
        StreamError liveError;
        std::vector<std::string> lines;
    };
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavlin
