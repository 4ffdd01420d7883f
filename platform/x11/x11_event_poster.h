#pragma once

#include <chrono>
#include <memory>

#include "platform/event_poster.h"

namespace tavlin {

class X11Displays;

// Posts input through the XTest extension, each event flushed to the server at once. Positions are
// global points, converted to root coordinates through the displays backend. Modifier flags are
// pressed around the event that carries them: command and control as Control, option as Alt, shift
// as Shift. Key codes are the engine's virtual key codes, mapped to the keys at the same place.
// Fields X has no room for (event and click numbers, pressure, deltas, phases) are not sent: the X
// server derives what it needs from the positions and the timing. Caps Lock is never pressed for a
// modifier change, so its lock state stays as it is.
//
// A key down that carries text types that text instead of its key: each character on the keymap's own
// key with the level modifiers it needs (see x11_keymap_keys.h), and a character the keymap lacks on a
// spare keycode lent to its keysym for the moment, two characters to a keycode (see x11_spare_keys.h).
// At the start of a text (beginText, or a lone chunk) every character it lacks is lent at once where
// keycodes are free, so a sentence does not wait for one. Modifiers held by modifier events and Caps
// Lock are let go once for a text and are back after it. While a chunk is typed, key and special-key
// posts of other threads are queued and posted in order after it by a thread of the poster's, which
// also waits for a spare keycode a special key needs, so no caller waits for one. cancelText stops the
// text in progress within moments, even while it waits for a keycode. The keymap is whole again once
// no text has come for `spareKeyIdle` and every press on a lent keycode may have been read, and when
// the poster goes. Media and brightness keys press the keymap's key of their XF86 keysym, or a spare
// keycode lent to it.
class X11EventPoster final : public EventPoster {
  public:
    explicit X11EventPoster(std::shared_ptr<X11Displays> displays);
    ~X11EventPoster() override;
    X11EventPoster(const X11EventPoster&) = delete;
    X11EventPoster& operator=(const X11EventPoster&) = delete;

    bool available() const override;
    void post(const MouseEvent& event) override;
    void post(const ScrollEvent& event) override;
    void post(const KeyEvent& event) override;
    void post(const SystemDefinedEvent& event) override;
    void warp(Point to) override;
    std::optional<Point> pointerLocation() override;
    void beginText(const std::string& text) override;
    size_t endText() override;
    void cancelText() override;

    // Pixels of a pixel-unit scroll that make one wheel step.
    static constexpr double pixelsPerWheelStep = 40;
    // How long lent keycodes keep their symbols after the last text.
    static constexpr std::chrono::milliseconds spareKeyIdle{750};

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
