#pragma once

namespace tavlin {

// Covers every screen while a phone drives the computer unseen.
class PrivacyShieldOverlay {
  public:
    virtual ~PrivacyShieldOverlay() = default;

    // Main thread: shows the shield, muting the output when asked.
    virtual void show(bool muteAudio) = 0;
    // Main thread: hides the shield and restores the saved output volume and mute.
    virtual void hide() = 0;
    // Any thread: the state a phone's packet asks for, active or not. An overlay with windows hands
    // only the newest state to the main thread and ignores a request for the state it is in; one
    // without windows takes it at once.
    virtual void requestState(bool active, bool muteAudio) {
        if (active) {
            show(muteAudio);
        } else {
            hide();
        }
    }
    // False when this overlay cannot cover the screens: nobody may be told the screens are hidden.
    virtual bool canCover() const { return true; }
};

}  // namespace tavlin
