#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tavlin {

// The bridge that streams this computer's sound output to a phone.
class WirelessSpeakerService {
  public:
    enum class StopReason : uint8_t {
        userRequested,
        clientDisconnected,
        clientLeaseExpired,
        idleSilenceTimeout,
        streamError,
        deallocated,
    };
    // How system sound is captured; the words are the raw values.
    enum class CaptureBackend : uint8_t { none, coreAudioProcessTap, screenCaptureKit };

    // One 5 ms chunk: sequence, sample rate, channel count, CVSpeakerAudioFlags bits, payload.
    using AudioFrame = std::function<void(uint32_t seq, uint32_t sampleRate, uint8_t channels, uint8_t flags,
                                          std::span<const uint8_t> payload)>;

    struct StatusSnapshot {
        bool active = false;
        bool muteHost = false;
        int sampleRate = 0;
        int channels = 0;
        bool supported = false;
        bool permissionRequired = false;
        std::optional<std::string> lastError;
        CaptureBackend backend = CaptureBackend::none;
        bool isSilenceGated = false;

        bool operator==(const StatusSnapshot&) const = default;
    };

    virtual ~WirelessSpeakerService() = default;

    // Replaces the one frame callback; an empty one clears it.
    virtual void setOnAudioFrame(AudioFrame callback) = 0;
    // True while the stream runs.
    virtual bool isActive() = 0;
    // Keeps the stream's client lease alive.
    virtual void noteClientActivity() = 0;
    // The speaker control packet of the phone `deviceID`; `flags` is passed along unused. Returns without
    // waiting for the sound system: the request is applied on the bridge's own queue, and requests that
    // arrive while one is applied collapse to the newest.
    virtual void applyControl(const std::string& deviceID, bool active, bool muteHost, uint8_t flags) = 0;
    // Stops the stream because its phone `deviceID` went away; empty when no phone is left. Returns without
    // waiting for the sound system: the stop takes the way of the control packets and replaces a request
    // of that phone not yet applied. A stream or request of another phone stays.
    virtual void handleClientDisconnected(const std::string& deviceID) = 0;
    // Stops capture and draining on the bridge's own queue; a control request not yet applied is dropped.
    virtual void stop(StopReason reason) = 0;
    // The stream's state; a bridge that cannot stream says so.
    virtual StatusSnapshot statusSnapshot() { return {isActive(), false, 0, 0, false, false, "unsupported"}; }
    // The state after asking whether capture is allowed (without prompting).
    virtual StatusSnapshot statusSnapshotCheckingPermission() { return statusSnapshot(); }
    // Starts streaming to the phone `deviceID` (empty when not known) and answers the state once it runs
    // or failed. Blocks the caller.
    virtual StatusSnapshot startAsync(bool muteHost, const std::string& deviceID) {
        (void)muteHost;
        (void)deviceID;
        StatusSnapshot refused = statusSnapshot();
        refused.active = false;
        refused.lastError = "unsupported";
        return refused;
    }
};

}  // namespace tavlin
