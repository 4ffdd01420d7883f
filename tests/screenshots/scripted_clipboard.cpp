#include "tests/screenshots/scripted_clipboard.h"

#include <fstream>
#include <sstream>

namespace tavlin {

ScriptedClipboard::ScriptedClipboard(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void ScriptedClipboard::settle(State& s) const {
    const double now = clock_->monotonic();
    for (auto it = s.arrivals.begin(); it != s.arrivals.end();) {
        if (it->at > now) {
            ++it;
            continue;
        }
        ++s.changeCount;
        s.text.reset();
        s.image.reset();
        (it->isImage ? s.image : s.text) = std::move(it->content);
        it = s.arrivals.erase(it);
    }
}

std::optional<ClipboardImageData> ScriptedClipboard::readImageData(int64_t minBytes) {
    return state_.withLock([&](State& s) -> std::optional<ClipboardImageData> {
        settle(s);
        if (!s.image || int64_t(s.image->size()) < minBytes) return std::nullopt;
        return ClipboardImageData{*s.image, true, s.changeCount};
    });
}

int64_t ScriptedClipboard::pollChangeCount() {
    return changeCountNow();
}

int64_t ScriptedClipboard::changeCountNow() {
    return state_.withLock([&](State& s) {
        settle(s);
        return s.changeCount;
    });
}

ClipboardService::WriteResult ScriptedClipboard::writeImageFile(const std::filesystem::path& url) {
    std::ifstream in(url, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    state_.withLock([&](State& s) {
        s.lines.push_back("image-file " + url.filename().string());
        ++s.changeCount;
        s.text.reset();
        s.image = bytes.str();
    });
    return {true, std::nullopt};
}

ClipboardService::WriteResult ScriptedClipboard::writeImageData(const std::string& data) {
    state_.withLock([&](State& s) {
        s.lines.push_back("image-data " + std::to_string(data.size()));
        ++s.changeCount;
        s.text.reset();
        s.image = data;
    });
    return {true, std::nullopt};
}

std::optional<LightweightPasteboardSnapshot> ScriptedClipboard::captureUserClipboardSnapshot() {
    return state_.withLock([&](State& s) -> std::optional<LightweightPasteboardSnapshot> {
        settle(s);
        if (!s.text) return std::nullopt;
        return LightweightPasteboardSnapshot{LightweightPasteboardSnapshot::text{*s.text}};
    });
}

bool ScriptedClipboard::restoreSnapshot(const std::optional<LightweightPasteboardSnapshot>& snapshot,
                                        int64_t expectedChangeCount) {
    return state_.withLock([&](State& s) {
        settle(s);
        const auto* text =
            snapshot ? std::get_if<LightweightPasteboardSnapshot::text>(&snapshot->value) : nullptr;
        if (!text || s.changeCount != expectedChangeCount) return false;
        s.lines.push_back("restore " + text->value);
        ++s.changeCount;
        s.image.reset();
        s.text = text->value;
        return true;
    });
}

void ScriptedClipboard::setText(const std::string& value) {
    state_.withLock([&](State& s) {
        ++s.changeCount;
        s.image.reset();
        s.text = value;
    });
}

void ScriptedClipboard::arriveAfter(double delay, std::string content, bool isImage) {
    state_.withLock([&](State& s) {
        s.arrivals.push_back({clock_->monotonic() + delay, std::move(content), isImage});
    });
}

std::optional<std::string> ScriptedClipboard::text() {
    return state_.withLock([&](State& s) {
        settle(s);
        return s.text;
    });
}

std::optional<std::string> ScriptedClipboard::imageBytes() {
    return state_.withLock([&](State& s) {
        settle(s);
        return s.image;
    });
}

std::vector<std::string> ScriptedClipboard::lines() const {
    return state_.withLock([](const State& s) { return s.lines; });
}

}  // namespace tavlin
