#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/injection/shortcut_spec.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/main_thread.h"
#include "platform/keyboard_layout.h"

namespace tavlin {

// Maps characters to the keys that type them on the layout the user has selected, so a spec written
// as characters (cmd+z, cmd+[) presses the key that types that character there. The layout is read on
// the main thread only; the map is cached for 5 s (or until the layout reports a change) and a stale
// map keeps being served off the main thread while the main thread reads the layout again.
class KeyboardLayoutResolver : public std::enable_shared_from_this<KeyboardLayoutResolver> {
  public:
    // A character map with the input-method flag it was read with. Never null.
    struct LayoutMap {
        std::shared_ptr<const CharacterMap> chars;
        bool isIME = false;
    };

    struct LayoutCacheState {
        std::string layoutID;                              // empty when no layout could be read
        std::shared_ptr<const CharacterMap> charToStroke;  // null until the first rebuild
        bool isIME = false;
        uint64_t updatedNs = 0;  // last rebuild or confirmation; 0 never
        bool dirty = true;       // the layout changed since the last rebuild
        bool observerInstalled = false;
    };

    static constexpr uint64_t maxAgeNs = 5'000'000'000;
    // How long a caller off the main thread waits for the first map before it takes the US table.
    static constexpr double mainThreadWait = 0.08;
    // A scan yielding this many characters or fewer is no usable layout.
    static constexpr std::size_t minimumScannedCharacters = 26;

    // `layout` null: no layout at all, so always the US table. `mainThread` null: the dispatcher
    // installed in MainThread at the time of each call.
    static std::shared_ptr<KeyboardLayoutResolver> make(std::shared_ptr<KeyboardLayout> layout,
                                                        std::shared_ptr<Clock> clock,
                                                        std::shared_ptr<MainThreadDispatcher> mainThread);
    ~KeyboardLayoutResolver();

    KeyboardLayoutResolver(const KeyboardLayoutResolver&) = delete;
    KeyboardLayoutResolver& operator=(const KeyboardLayoutResolver&) = delete;

    // Any thread; never fails (the worst case is the US table).
    LayoutMap currentMap();
    // The stroke in the current map, else in the US table.
    std::optional<KeyStroke> keyStroke(uint32_t scalar);
    // ASCII with a key on the current layout or in the US table.
    bool isKeyTypeable(uint32_t scalar);

    // Reads the layout afresh; main thread only.
    LayoutMap rebuildMap();
    // The layout changed: the cache is dirty and a rebuild is queued on the main thread.
    void inputSourceDidChange();

    LayoutCacheState cacheState() const { return cacheState_.snapshot(); }
    static std::shared_ptr<const CharacterMap> usTable();

  private:
    KeyboardLayoutResolver(std::shared_ptr<KeyboardLayout> layout, std::shared_ptr<Clock> clock,
                           std::shared_ptr<MainThreadDispatcher> mainThread);

    std::shared_ptr<MainThreadDispatcher> dispatcher() const;
    void installObserverIfNeeded();
    void refreshLayoutOnMain();
    LayoutMap store(std::string layoutID, std::shared_ptr<const CharacterMap> chars, bool isIME,
                    uint64_t nowNs);
    CharacterMap scan();

    const std::shared_ptr<KeyboardLayout> layout_;
    const std::shared_ptr<Clock> clock_;
    const std::shared_ptr<MainThreadDispatcher> mainThread_;
    Guarded<LayoutCacheState> cacheState_;
};

}  // namespace tavlin
