#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/serial_queue.h"
#include "platform/pulse/pulse_marks.h"
#include "platform/system_audio_capture.h"

struct pa_operation;

namespace tavlin {

class PulseThreadedConnection;

// System sound from a PulseAudio (or PipeWire-Pulse) server on the shared threaded connection: a tap is a
// record stream of float stereo at the default sink's rate on that sink's monitor, in 256-frame fragments,
// delivered on the connection's thread; the stream is pinned to that monitor (the server never moves it).
// The default sink is the user's output: a sink of this program (the mute sink, the microphone's feed) is
// never captured, nor left as the server's default. A muting tap loads a null sink described "Corvane
// Wireless Speaker" and marked with a property of ours, moves every sink input of other programs that
// plays into the default sink onto it (new ones too, while it lasts) and records that sink's monitor; its
// end moves them back to the default sink and unloads it. A mute sink left by a killed run (ours by the
// property, or an older build's by its name and description) is removed when the program starts
// (removeLeftovers), or, when the sound server is not there yet, on the first connection that succeeds;
// never by a tap's start, which only picks its output. The removal and a muting start never overlap: a
// mute sink loaded and not yet taken into use would otherwise look left over. Another program's sinks
// are never unloaded. A live stream cannot change its muting: retargetMute answers false.
// Default-sink changes come from the server's events.
class PulseSystemAudioCapture final : public SystemAudioCapture {
  public:
    static constexpr const char* muteSinkName = pulse_marks::muteSinkName;

    // The connection outlives this object; it is connected on first use when it is not yet.
    explicit PulseSystemAudioCapture(PulseThreadedConnection& connection);
    ~PulseSystemAudioCapture() override;
    PulseSystemAudioCapture(const PulseSystemAudioCapture&) = delete;
    PulseSystemAudioCapture& operator=(const PulseSystemAudioCapture&) = delete;

    bool available() const override { return true; }
    // A monitor gives zeros whenever nothing plays, and there is no recording permission to miss.
    bool silenceMeansMissingPermission() const override { return false; }
    StartResult start(const TapParameters& parameters, BufferListCallback onBuffers, FormatChanged onFormat) override;
    // Moves the programs on a leftover mute sink back to the user's output (onto our own mute sink while
    // a tap mutes the host) and unloads the sink. Called once, at the program's start: when the server
    // cannot be reached then, it is done on its own thread once the connection first succeeds (whoever
    // connects), and tried again at the next success when the server failed to answer.
    void removeLeftovers() override;
    uint64_t addOutputListener(OutputListener listener) override;
    void removeOutputListener(uint64_t id) override;

    // The sound server's text for the last start that failed; empty when none failed.
    std::string lastError() const;

  private:
    class Tap;
    struct MuteState {
        uint32_t module = 0;
        uint32_t sinkIndex = 0;
        std::string sinkName;
        std::string defaultSink;
        uint32_t defaultSinkIndex = 0;
    };

    StartResult fail(std::string text);
    // The removal of leftovers, when it is still owed; on any thread but the connection's.
    void removeOwedLeftovers();
    // Under sweepOrder_: false when the server did not answer.
    bool sweepLeftovers();
    // Under the connection's lock. The user's output, empty when there is none.
    std::string chooseOutput();
    void moveInputs(uint32_t fromSink, const std::string& toSink, bool othersOnly);
    // The muting tap's end: its inputs go back to the default sink and the mute sink goes away.
    void endMuting();
    void serverEvent(uint32_t event, uint32_t index);
    void notify(OutputEvent event);
    // A query issued from the event path, freed when it finishes or when this object goes.
    struct PendingQuery {
        PulseSystemAudioCapture* self;
        pa_operation* operation = nullptr;
        std::string sinkName{};
    };
    void track(std::unique_ptr<PendingQuery> query);
    void finished(pa_operation* operation);

    PulseThreadedConnection& connection_;
    uint64_t eventListener_ = 0;
    uint64_t presenceListener_ = 0;
    // Held by the removal of leftovers and by a muting start, from its connection to its end.
    std::mutex sweepOrder_;
    // Asked for and not yet done.
    std::atomic<bool> sweepOwed_{false};
    // Runs the removal owed when the connection comes up: the connection's thread must not wait for the
    // server.
    std::unique_ptr<SerialQueue> sweepQueue_;
    // Under the connection's lock.
    std::map<uint64_t, OutputListener> listeners_;
    uint64_t nextListener_ = 1;
    std::string knownDefaultSink_;
    std::unique_ptr<MuteState> muting_;
    std::map<pa_operation*, std::unique_ptr<PendingQuery>> pending_;

    mutable std::mutex errorMutex_;
    std::string lastError_;
};

// The fallback capture where nothing but the sound server can capture system sound: every prepare fails at
// once with the primary capture's last text (the sound server's own), never as a declined permission.
class PulseFallbackAudioCapture final : public SystemAudioFallbackCapture {
  public:
    explicit PulseFallbackAudioCapture(std::shared_ptr<PulseSystemAudioCapture> primary);
    void prepare(BufferListCallback onBuffers, StreamError onError, Prepared done) override;

  private:
    std::shared_ptr<PulseSystemAudioCapture> primary_;
};

}  // namespace tavlin
