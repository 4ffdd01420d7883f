#include "TavlinMac/injection/keyboard_layout_resolver.h"

#include "TavlinMac/injection/uptime.h"

namespace tavlin {

std::shared_ptr<KeyboardLayoutResolver> KeyboardLayoutResolver::make(
    std::shared_ptr<KeyboardLayout> layout, std::shared_ptr<Clock> clock,
    std::shared_ptr<MainThreadDispatcher> mainThread) {
    return std::shared_ptr<KeyboardLayoutResolver>(
        new KeyboardLayoutResolver(std::move(layout), std::move(clock), std::move(mainThread)));
}

KeyboardLayoutResolver::KeyboardLayoutResolver(std::shared_ptr<KeyboardLayout> layout,
                                               std::shared_ptr<Clock> clock,
                                               std::shared_ptr<MainThreadDispatcher> mainThread)
    : layout_(std::move(layout)),
      clock_(clock ? std::move(clock) : Clock::system()),
      mainThread_(std::move(mainThread)) {}

KeyboardLayoutResolver::~KeyboardLayoutResolver() {
    if (layout_ && cacheState_.snapshot().observerInstalled) layout_->setOnChange({});
}

std::shared_ptr<const CharacterMap> KeyboardLayoutResolver::usTable() {
    // Shares the static table without owning it.
    static const std::shared_ptr<const CharacterMap> table(std::shared_ptr<const CharacterMap>(),
                                                           &usFallbackMap());
    return table;
}

std::shared_ptr<MainThreadDispatcher> KeyboardLayoutResolver::dispatcher() const {
    return mainThread_ ? mainThread_ : MainThread::installed();
}

KeyboardLayoutResolver::LayoutMap KeyboardLayoutResolver::currentMap() {
    if (!layout_) return {usTable(), false};
    installObserverIfNeeded();
    const LayoutCacheState cached = cacheState_.snapshot();
    const uint64_t nowNs = uptimeNs(*clock_);
    const bool empty = !cached.charToStroke || cached.charToStroke->empty();
    const bool stale = cached.updatedNs == 0 || cached.updatedNs > nowNs ||
                       nowNs - cached.updatedNs > maxAgeNs || empty || cached.dirty;
    if (!stale) return {cached.charToStroke, cached.isIME};

    const std::shared_ptr<MainThreadDispatcher> main = dispatcher();
    if (main && main->isMainThread()) return rebuildMap();
    if (empty) {
        // The only case where a lane waits for the main thread, and only briefly: a rebuild that has not
        // started by then never runs, and a later call tries again.
        std::weak_ptr<KeyboardLayoutResolver> weak = weak_from_this();
        std::optional<LayoutMap> rebuilt = MainThread::runSync(main.get(), mainThreadWait, [weak] {
            const std::shared_ptr<KeyboardLayoutResolver> self = weak.lock();
            return self ? self->rebuildMap() : LayoutMap{usTable(), false};
        });
        if (rebuilt) return *rebuilt;
        return {usTable(), false};
    }
    refreshLayoutOnMain();
    return {cached.charToStroke, cached.isIME};
}

std::optional<KeyStroke> KeyboardLayoutResolver::keyStroke(uint32_t scalar) {
    return lookUpStroke(*currentMap().chars, scalar);
}

bool KeyboardLayoutResolver::isKeyTypeable(uint32_t scalar) {
    return scalar <= 127 && keyStroke(scalar).has_value();
}

void KeyboardLayoutResolver::installObserverIfNeeded() {
    const bool install = cacheState_.withLock([](LayoutCacheState& state) {
        if (state.observerInstalled) return false;
        state.observerInstalled = true;
        return true;
    });
    if (!install) return;
    std::weak_ptr<KeyboardLayoutResolver> weak = weak_from_this();
    layout_->setOnChange([weak] {
        if (const std::shared_ptr<KeyboardLayoutResolver> self = weak.lock()) self->inputSourceDidChange();
    });
}

void KeyboardLayoutResolver::inputSourceDidChange() {
    cacheState_.withLock([](LayoutCacheState& state) { state.dirty = true; });
    refreshLayoutOnMain();
}

void KeyboardLayoutResolver::refreshLayoutOnMain() {
    const std::shared_ptr<MainThreadDispatcher> main = dispatcher();
    if (!main) return;
    std::weak_ptr<KeyboardLayoutResolver> weak = weak_from_this();
    main->post([weak] {
        if (const std::shared_ptr<KeyboardLayoutResolver> self = weak.lock()) self->rebuildMap();
    });
}

KeyboardLayoutResolver::LayoutMap KeyboardLayoutResolver::rebuildMap() {
    const uint64_t nowNs = uptimeNs(*clock_);
    const bool isIME = layout_ && layout_->isInputMethodActive();
    if (!layout_ || !layout_->available()) return store("", usTable(), isIME, nowNs);
    std::string layoutID = layout_->layoutID();

    // The same layout as before only renews the map's age: switching input methods keeps the map.
    std::optional<LayoutMap> kept =
        cacheState_.withLock([&](LayoutCacheState& state) -> std::optional<LayoutMap> {
            if (layoutID.empty() || layoutID != state.layoutID || !state.charToStroke ||
                state.charToStroke->empty())
                return std::nullopt;
            state.isIME = isIME;
            state.updatedNs = nowNs;
            state.dirty = false;
            return LayoutMap{state.charToStroke, isIME};
        });
    if (kept) return *kept;

    CharacterMap scanned = scan();
    if (scanned.size() < minimumScannedCharacters) return store(std::move(layoutID), usTable(), isIME, nowNs);
    return store(std::move(layoutID), std::make_shared<const CharacterMap>(std::move(scanned)), isIME, nowNs);
}

CharacterMap KeyboardLayoutResolver::scan() {
    CharacterMap map;
    // Unshifted before shifted and lower key codes before higher: the first key found for a character wins.
    for (const bool shifted : {false, true}) {
        for (const uint16_t code : scannedKeyCodes()) {
            if (const std::optional<char16_t> unit = layout_->character(code, shifted))
                map.emplace(static_cast<uint32_t>(*unit), KeyStroke{code, shifted});
        }
    }
    // Keys that type control characters are always the US ones (Return, Tab, Space, Delete, Escape).
    for (const auto& [scalar, stroke] : controlKeyStrokes()) map.insert_or_assign(scalar, stroke);
    return map;
}

KeyboardLayoutResolver::LayoutMap KeyboardLayoutResolver::store(std::string layoutID,
                                                                std::shared_ptr<const CharacterMap> chars,
                                                                bool isIME, uint64_t nowNs) {
    cacheState_.withLock([&](LayoutCacheState& state) {
        state.layoutID = std::move(layoutID);
        state.charToStroke = chars;
        state.isIME = isIME;
        state.updatedNs = nowNs;
        state.dirty = false;
    });
    return {std::move(chars), isIME};
}

}  // namespace tavlin
