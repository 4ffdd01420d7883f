#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/json_model.h"

namespace tavlin {

// The three sensory switches, always sent together. Keys keep the field names.
struct SensoryConfigRequest {
    bool terrainEnabled = false;
    bool audioAuraEnabled = false;
    bool presenterEnabled = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("terrainEnabled", &SensoryConfigRequest::terrainEnabled),
            field("audioAuraEnabled", &SensoryConfigRequest::audioAuraEnabled),
            field("presenterEnabled", &SensoryConfigRequest::presenterEnabled),
        };
    }
    bool operator==(const SensoryConfigRequest& other) const { return modelEqual(*this, other); }
};

struct ShieldControlRequest {
    bool active = false;
    bool muteAudio = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("active", &ShieldControlRequest::active),
            field("muteAudio", &ShieldControlRequest::muteAudio),
        };
    }
    bool operator==(const ShieldControlRequest& other) const { return modelEqual(*this, other); }
};

// "start", "commit" or "stop"; other words are judged by the route, not here.
struct EyedropperActionRequest {
    std::string action;

    static constexpr auto jsonFields() {
        return std::tuple{field("action", &EyedropperActionRequest::action)};
    }
    bool operator==(const EyedropperActionRequest& other) const { return modelEqual(*this, other); }
};

struct EyedropperActionResponse {
    bool ok = false;
    // "#RRGGBB", upper-case digits.
    std::optional<std::string> hex;
    std::optional<int64_t> r;
    std::optional<int64_t> g;
    std::optional<int64_t> b;
    bool screenRecordingGranted = false;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &EyedropperActionResponse::ok),
            field("hex", &EyedropperActionResponse::hex),
            field("r", &EyedropperActionResponse::r),
            field("g", &EyedropperActionResponse::g),
            field("b", &EyedropperActionResponse::b),
            field("screenRecordingGranted", &EyedropperActionResponse::screenRecordingGranted),
            field("error", &EyedropperActionResponse::error),
        };
    }
    bool operator==(const EyedropperActionResponse& other) const { return modelEqual(*this, other); }
};

// One step of peeking at another window: "begin", "switch", "commit", "end" or "cancel".
struct WindowPeekRequest {
    std::string action;
    std::optional<std::string> windowID;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("action", &WindowPeekRequest::action),
            field("windowID", &WindowPeekRequest::windowID),
        };
    }
    bool operator==(const WindowPeekRequest& other) const { return modelEqual(*this, other); }
};

struct PresenterNotesResponse {
    bool ok = false;
    bool active = false;
    std::string appName;
    // Counted from 1.
    int64_t slideIndex = 0;
    int64_t slideTotal = 0;
    std::string notes;
    // "ax_live", "pptx" or "blind".
    std::string mode;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &PresenterNotesResponse::ok),
            field("active", &PresenterNotesResponse::active),
            field("appName", &PresenterNotesResponse::appName),
            field("slideIndex", &PresenterNotesResponse::slideIndex),
            field("slideTotal", &PresenterNotesResponse::slideTotal),
            field("notes", &PresenterNotesResponse::notes),
            field("mode", &PresenterNotesResponse::mode),
        };
    }
    bool operator==(const PresenterNotesResponse& other) const { return modelEqual(*this, other); }
};

// Moves the "volume" or "brightness" rail: to `scalar` when present, else by `deltaSteps` sixteenths.
struct MixerControlRequest {
    std::string rail;
    std::optional<double> scalar;
    std::optional<int64_t> deltaSteps;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("rail", &MixerControlRequest::rail),
            field("scalar", &MixerControlRequest::scalar),
            field("deltaSteps", &MixerControlRequest::deltaSteps),
        };
    }
    bool operator==(const MixerControlRequest& other) const { return modelEqual(*this, other); }
};

struct MixerStatusResponse {
    bool ok = false;
    double volume = 0;
    bool muted = false;
    double brightness = 0;
    bool brightnessHardwareSupported = false;
    // Why the change the request asked for did not happen; absent when it did.
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &MixerStatusResponse::ok),
            field("volume", &MixerStatusResponse::volume),
            field("muted", &MixerStatusResponse::muted),
            field("brightness", &MixerStatusResponse::brightness),
            field("brightnessHardwareSupported", &MixerStatusResponse::brightnessHardwareSupported),
            field("error", &MixerStatusResponse::error),
        };
    }
    bool operator==(const MixerStatusResponse& other) const { return modelEqual(*this, other); }
};

// Starts or stops the wireless speaker; read leniently ("active" stays required).
struct SpeakerControlRequest {
    bool active = false;
    bool muteHost = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("active", &SpeakerControlRequest::active),
            field("mute_host", &SpeakerControlRequest::muteHost).orDefault(always<false>),
        };
    }
    bool operator==(const SpeakerControlRequest& other) const { return modelEqual(*this, other); }
};

// Read leniently: every key may be missing or null.
struct SpeakerControlResponse {
    bool ok = false;
    bool active = false;
    bool muteHost = false;
    int64_t sampleRate = 48000;
    int64_t channels = 2;
    bool supported = true;
    bool permissionRequired = false;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &SpeakerControlResponse::ok).orDefault(always<false>),
            field("active", &SpeakerControlResponse::active).orDefault(always<false>),
            field("mute_host", &SpeakerControlResponse::muteHost).orDefault(always<false>),
            field("sample_rate", &SpeakerControlResponse::sampleRate).orDefault(always<int64_t{48000}>),
            field("channels", &SpeakerControlResponse::channels).orDefault(always<int64_t{2}>),
            field("supported", &SpeakerControlResponse::supported).orDefault(always<true>),
            field("permission_required", &SpeakerControlResponse::permissionRequired)
                .orDefault(always<false>),
            field("error", &SpeakerControlResponse::error),
        };
    }
    bool operator==(const SpeakerControlResponse& other) const { return modelEqual(*this, other); }
};

}  // namespace tavlin
