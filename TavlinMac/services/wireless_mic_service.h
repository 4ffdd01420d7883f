#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavlin {

// The bridge from the phone's microphone to the virtual microphone.
class WirelessMicService {
  public:
    struct StatusSnapshot {
        bool driverLoaded = false;
        bool driverBundlePresent = false;
        bool driverNeedsUpdate = false;
        bool isStandbyEnabled = false;
        bool isDemandingAudio = false;
        bool isStreamingAudio = false;

        bool operator==(const StatusSnapshot&) const = default;

        // The virtual microphone's state in one word, for the phone and the pages.
        std::string_view statusCode() const {
            if (!driverLoaded) return driverBundlePresent ? "driver_reloading" : "driver_missing";
            if (driverNeedsUpdate) return "driver_update";
            if (isDemandingAudio) return "demanding";
            if (isStandbyEnabled) return "standby";
            return "ready";
        }
    };

    virtual ~WirelessMicService() = default;

    // 16-bit little-endian mono PCM at 8000 to 96000 Hz; bad input is dropped silently.
    virtual void ingestPCM(uint16_t streamID, uint32_t seq, uint32_t sampleRate,
                           std::span<const uint8_t> pcm) = 0;
    // True while some application records from the virtual microphone.
    virtual bool isDemandingAudio() = 0;
    virtual StatusSnapshot statusSnapshot() = 0;
    // Ends the temporary Siri microphone mode when nothing records any more; returns at once.
    virtual void endSiriMicIfIdle() = 0;
};

}  // namespace tavlin
