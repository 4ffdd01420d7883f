#include "tests/support/fake_clipboard_service.h"

#include <utility>

namespace tavlin {

namespace {

std::string joined(const std::vector<std::filesystem::path>& urls) {
    std::string out;
    for (const auto& url : urls) {
        if (!out.empty()) out += '|';
        out += url.string();
    }
    return out;
}

}  // namespace

void FakeClipboardService::setPayload(ClipboardPayload payload) {
    state_.withLock([&](State& s) { s.payload = std::move(payload); });
}

void FakeClipboardService::setWritesSucceed(bool succeed) {
    state_.withLock([&](State& s) { s.writesSucceed = succeed; });
}

void FakeClipboardService::setChangeCount(int64_t count) {
    state_.withLock([&](State& s) { s.changeCount = count; });
}

std::optional<std::string> FakeClipboardService::text() const {
    return state_.withLock([](const State& s) { return s.text; });
}

int64_t FakeClipboardService::changeCount() const {
    return state_.withLock([](const State& s) { return s.changeCount; });
}

ClipboardPayload FakeClipboardService::readPayload(int64_t maxFileBytes, int64_t maxTextBytes,
                                                   bool includeData) {
    log.record("read " + std::to_string(maxFileBytes) + " " + std::to_string(maxTextBytes) + " " +
               (includeData ? "1" : "0"));
    return state_.withLock([&](State& s) {
        ClipboardPayload payload = s.payload;
        if (!includeData) payload.data.reset();
        return payload;
    });
}

bool FakeClipboardService::write(std::string call, std::optional<std::string> text) {
    log.record(std::move(call));
    return state_.withLock([&](State& s) {
        if (!s.writesSucceed) return false;
        s.text = std::move(text);
        ++s.changeCount;
        return true;
    });
}

bool FakeClipboardService::writeString(const std::string& text, double) {
    return write("writeString " + text, text);
}

bool FakeClipboardService::clear(double) {
    return write("clear");
}

ClipboardService::WriteResult FakeClipboardService::writeImageFile(const std::filesystem::path& url) {
    if (write("writeImageFile " + url.string())) return {true, std::nullopt};
    return {false, std::string(refusedError)};
}

bool FakeClipboardService::writeFiles(const std::vector<std::filesystem::path>& urls) {
    return write("writeFiles " + joined(urls));
}

ClipboardService::WriteResult FakeClipboardService::writeFileReferences(
    const std::vector<std::filesystem::path>& urls) {
    if (write("writeFileReferences " + joined(urls))) return {true, std::nullopt};
    return {false, std::string(refusedError)};
}

ClipboardService::CopyResult FakeClipboardService::copyFileToPasteboard(const std::filesystem::path& url,
                                                                        const std::string& mimeType) {
    const bool ok = write("copyFile " + url.string());
    return {fileKind(url, mimeType), ok, ok ? std::nullopt : std::optional<std::string>(refusedError)};
}

}  // namespace tavlin
