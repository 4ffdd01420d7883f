#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// An X client that reads its key presses as toolkits do, but slowly: it takes its events in order,
// fetches the server's keymap (through XKB) whenever it is told the keymap changed, translates each
// press with the keymap it holds at that moment (modifiers and group from the event), and then
// sleeps `perPress` before it reads the next event.
class XTextReader {
  public:
    explicit XTextReader(std::chrono::milliseconds perPress = std::chrono::milliseconds(5));
    ~XTextReader();
    XTextReader(const XTextReader&) = delete;
    XTextReader& operator=(const XTextReader&) = delete;

    // Set when the window could not be made ready.
    const std::optional<std::string>& error() const { return error_; }

    // What the presses so far typed, in order.
    std::string text() const;
    // Every key press and release so far, modifiers included, with the modifier state it came with.
    struct KeyRecord {
        bool press = false;
        unsigned keyCode = 0;
        unsigned state = 0;  // the core event's modifier mask (Shift 1, Lock 2, Control 4...)
        std::string text;    // what a press typed; empty for releases and modifiers
    };
    std::vector<KeyRecord> keys() const;
    // How often Caps Lock was locked or unlocked.
    int capsLockChanges() const;

    // Waits until the text is at least `length` bytes long, or the guard runs out; returns it.
    std::string waitForText(size_t length, std::chrono::milliseconds guard = std::chrono::seconds(60));
    void clear();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<std::string> error_;
};

}  // namespace tavlin
