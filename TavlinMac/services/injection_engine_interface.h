#pragma once

#include <functional>
#include <optional>
#include <string>

#include "TavlinMac/services/front_app_monitor.h"
#include "kit/packet.h"
#include "kit/wire_enums.h"

namespace tavlin {

// Whether the session is at the login window, locked, or has secure text entry on.
struct SessionSecurityState {
    bool isPreLogin = false;
    bool isScreenLocked = false;
    bool isSecureInputActive = false;

    // Any of the three: text is then typed key by key instead of pasted.
    constexpr bool isRestricted() const { return isPreLogin || isScreenLocked || isSecureInputActive; }

    bool operator==(const SessionSecurityState&) const = default;
};

// The session mode a security state stands for: the login window, else locked, else the desktop.
constexpr CVSessionMode sessionMode(const SessionSecurityState& state) {
    if (state.isPreLogin) return CVSessionMode::preLogin;
    if (state.isScreenLocked) return CVSessionMode::locked;
    return CVSessionMode::desktop;
}

// What the front application's media controls look like.
struct MediaSceneStatus {
    bool videoActive = false;
    bool hasDirectBar = false;
    float progress = 0;

    bool operator==(const MediaSceneStatus&) const = default;
};

// The input engine as the network server uses it. Every operation returns at once unless noted and
// cannot fail.
class InjectionEngineInterface {
  public:
    using MediaScrubCompletion = std::function<void(bool videoActive, bool hasDirectBar, float progress)>;

    virtual ~InjectionEngineInterface() = default;

    // Queues input packets (move, scroll, magnify, button, winDrag, typeDelta, keyCombo, mediaScrub) on
    // the engine's lanes; other kinds are ignored.
    virtual void handlePacket(const CVPacket& packet) = 0;
    // The same, for a packet of the phone `senderID`: what it types can then be stopped with the phone.
    virtual void handlePacket(const CVPacket& packet, const std::string& senderID) {
        (void)senderID;
        handlePacket(packet);
    }
    // The completion, when given, receives the front application's media state after a scrub step.
    virtual void mediaScrub(CVMediaScrubPhase phase, MediaScrubCompletion completion, double deltaX,
                            double precision) = 0;
    // May ask the system (lock state, secure input).
    virtual SessionSecurityState sessionSecurityState() = 0;
    // Releases every button and key a phone holds, on the engine's lanes.
    // Also stops every text sent before it, the one typing now included: what is left of them is dropped.
    virtual void releaseAll() = 0;
    // Any thread, never waiting: stops the texts `deviceID` sent (typing or queued); others type on.
    virtual void stopTextsOf(const std::string& deviceID) { (void)deviceID; }
    // May make accessibility calls: keep it off the UDP queue. `bypassCache` skips the short-lived
    // cache of the last answer.
    virtual MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) = 0;
    // Whether the notification panel or a Siri window is on screen; asked on the main thread, the
    // answer delivered to `completion` on any thread.
    virtual void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) = 0;
    // Queues one step of peeking at a window ("begin", "switch", "commit", "end", "cancel") on the key
    // lane. False when this engine cannot peek (nothing queued).
    virtual bool windowPeek(const std::string& action, const std::optional<std::string>& windowID) {
        (void)action;
        (void)windowID;
        return false;
    }
};

}  // namespace tavlin
