#pragma once

#include <cstdint>
#include <functional>

namespace tavlin {

// Levels of the sound this computer plays, sent to phones as a glow.
class AmbientAudioAuraService {
  public:
    // Active, bass and mid levels, on the service's work queue; (false, 0, 0) when it stops.
    using AuraUpdate = std::function<void(bool active, uint8_t bass, uint8_t mid)>;

    virtual ~AmbientAudioAuraService() = default;

    virtual void setHasConnectedClients(bool connected) = 0;
    // Replaces the one update callback; an empty one clears it.
    virtual void setOnAuraUpdate(AuraUpdate callback) = 0;
    virtual void stop() = 0;
    // Switches the feature on or off; a service without the switch keeps what it does.
    virtual void setEnabled(bool enabled) { (void)enabled; }
    // False for a stand-in that has no aura to show: nobody may be told it was switched.
    virtual bool available() const { return true; }
};

}  // namespace tavlin
