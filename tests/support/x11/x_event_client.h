#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace tavlin {

// A button or key event as an X client received it.
struct XInputRecord {
    enum class Kind { buttonPress, buttonRelease, keyPress, keyRelease };
    Kind kind = Kind::buttonPress;
    unsigned detail = 0;  // button number or key code
    unsigned state = 0;   // modifier and button mask just before the event
    int rootX = 0;
    int rootY = 0;
    // Keys only, read from the server's keymap when the event is handled, so a keycode remapped for
    // the moment shows the symbol it had then: the key's symbol without modifiers, and the text it
    // types at the Shift level of `state` (UTF-8, empty for keys that type nothing).
    unsigned long keysym = 0;
    std::string text;

    bool operator==(const XInputRecord&) const = default;
};

// "PRESS 1 at 650,10", "RELEASE 3 at 5,5", "KEY_PRESS 38", "KEY_RELEASE 50".
std::string describe(const XInputRecord& record);

// A small X client of its own connection: it maps a window over a rectangle of the root window, takes
// the input focus and records the button and key events it receives.
class XEventClient {
  public:
    // Area in root coordinates. error() tells when the window could not be made ready.
    explicit XEventClient(Rect rootArea = {0, 0, 1280, 800});
    ~XEventClient();
    XEventClient(const XEventClient&) = delete;
    XEventClient& operator=(const XEventClient&) = delete;

    const std::optional<std::string>& error() const { return error_; }
    uint32_t window() const;

    std::vector<XInputRecord> events() const;
    std::vector<std::string> lines() const;
    // The text of every key press so far, in order.
    std::string typedText() const;
    // Waits until the typed text is at least `length` bytes long, or the guard runs out; returns it.
    std::string waitForText(size_t length, std::chrono::milliseconds guard = std::chrono::seconds(20));
    // Waits until at least `count` events have arrived, or the guard runs out; returns what arrived.
    std::vector<XInputRecord> waitForEvents(size_t count,
                                            std::chrono::milliseconds guard = std::chrono::seconds(10));
    void clear();

    // Sets _NET_WM_PID and WM_CLASS, and _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE when given
    // (deleting them when not).
    void setIdentity(int32_t pid, const std::string& instance, const std::string& className,
                     const std::optional<std::string>& applicationID = std::nullopt,
                     const std::optional<std::string>& kdeDesktopFile = std::nullopt);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<std::string> error_;
};

}  // namespace tavlin
