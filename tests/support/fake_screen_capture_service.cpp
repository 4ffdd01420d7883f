#include "tests/support/fake_screen_capture_service.h"

#include <cstdio>
#include <utility>

namespace tavlin {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

template <class T>
std::string orNone(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "none";
}

}  // namespace

void FakeScreenCaptureService::addShot(StoredShot shot, std::string bytes, std::string mimeType) {
    state_.withLock([&](State& s) {
        const std::string id = shot.id;
        s.shots[id] = Stored{std::move(shot), std::move(bytes), std::move(mimeType)};
    });
}

void FakeScreenCaptureService::removeShot(const std::string& id) {
    state_.withLock([&](State& s) { s.shots.erase(id); });
}

void FakeScreenCaptureService::addFileOnDisk(const std::string& id, std::filesystem::path path) {
    state_.withLock([&](State& s) { s.filesOnDisk[id] = std::move(path); });
}

void FakeScreenCaptureService::setCaptureResult(CaptureResult result) {
    if (result.shot) addShot(*result.shot);
    state_.withLock([&](State& s) { s.captureResult = std::move(result); });
}

void FakeScreenCaptureService::setPreviewFails(bool fails) {
    state_.withLock([&](State& s) { s.previewFails = fails; });
}

void FakeScreenCaptureService::setCopyResult(CopyResult result) {
    state_.withLock([&](State& s) { s.copyResult = std::move(result); });
}

std::string FakeScreenCaptureService::newID(State& state, const std::string& prefix) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(state.nextID++));
    return prefix + hex;
}

void FakeScreenCaptureService::capture(CaptureRequest request,
                                       std::function<void(CaptureResult)> completion) {
    log.record("capture display=" + orNone(request.displayID) + " index=" + orNone(request.screenIndex) +
               " follow=" + (request.followCursor ? "1" : "0") +
               " pref=" + std::string(rawValue(request.preference)));
    if (request.preference == ScreenCapturePreference::clipboardOnly && request.sendShortcut) {
        request.sendShortcut();
        if (request.sendEscape) request.sendEscape();
    }
    std::optional<CaptureResult> scripted = state_.withLock([](const State& s) { return s.captureResult; });
    if (!scripted) {
        ScreenCaptureService::capture(std::move(request), std::move(completion));
        return;
    }
    completion(std::move(*scripted));
}

std::optional<StoredShot> FakeScreenCaptureService::storedShot(const std::string& id) {
    return state_.withLock([&](const State& s) -> std::optional<StoredShot> {
        const auto found = s.shots.find(id);
        if (found == s.shots.end()) return std::nullopt;
        return found->second.shot;
    });
}

std::optional<ScreenCaptureService::ShotBytes> FakeScreenCaptureService::shotData(const std::string& id) {
    return state_.withLock([&](const State& s) -> std::optional<ShotBytes> {
        const auto found = s.shots.find(id);
        if (found == s.shots.end()) return std::nullopt;
        return ShotBytes{found->second.bytes, found->second.mimeType};
    });
}

std::optional<std::filesystem::path> FakeScreenCaptureService::fileURL(const std::string& shotID) {
    return state_.withLock([&](const State& s) -> std::optional<std::filesystem::path> {
        if (const auto shot = s.shots.find(shotID); shot != s.shots.end()) return shot->second.shot.fileURL;
        if (const auto file = s.filesOnDisk.find(shotID); file != s.filesOnDisk.end()) return file->second;
        return std::nullopt;
    });
}

std::optional<std::string> FakeScreenCaptureService::previewJPEG(const std::string& id, int64_t maxPixel,
                                                                 double quality) {
    log.record("preview " + id + " " + std::to_string(maxPixel) + " " + number(quality));
    const bool known = storedShot(id).has_value();
    const bool fails = state_.withLock([](const State& s) { return s.previewFails; });
    if (!known || fails) return std::nullopt;
    return "jpeg:" + id + ":" + std::to_string(maxPixel) + ":" + number(quality);
}

ShotOutcome FakeScreenCaptureService::crop(const std::string& id, std::array<double, 4> rect, bool) {
    log.record("crop " + id + " " + number(rect[0]) + " " + number(rect[1]) + " " + number(rect[2]) + " " +
               number(rect[3]));
    return state_.withLock([&](State& s) -> ShotOutcome {
        const auto found = s.shots.find(id);
        if (found == s.shots.end()) return ScreenCaptureError::shotNotFound();
        StoredShot cropped = found->second.shot;
        cropped.id = newID(s, "c");
        cropped.width = static_cast<int64_t>(static_cast<double>(cropped.width) * rect[2]);
        cropped.height = static_cast<int64_t>(static_cast<double>(cropped.height) * rect[3]);
        cropped.fileURL = cropped.fileURL.parent_path() / (cropped.id + ".png");
        s.shots[cropped.id] = Stored{cropped, "cropped", "image/png"};
        return cropped;
    });
}

ShotOutcome FakeScreenCaptureService::storeImageData(const std::string& data, const std::string& prefix,
                                                     int64_t screenIndex, bool) {
    log.record("store " + prefix + " " + std::to_string(data.size()));
    if (!data.starts_with(pngSignature)) return ScreenCaptureError::invalidImage();
    return state_.withLock([&](State& s) -> ShotOutcome {
        StoredShot shot;
        shot.id = newID(s, prefix);
        shot.fileURL = std::filesystem::path("/shots") / (shot.id + ".png");
        shot.width = 640;
        shot.height = 480;
        shot.byteCount = static_cast<int64_t>(data.size());
        shot.screenIndex = screenIndex;
        s.shots[shot.id] = Stored{shot, data, "image/png"};
        return shot;
    });
}

ScreenCaptureService::CopyResult FakeScreenCaptureService::copyShotToClipboard(
    const std::string& id, const std::shared_ptr<ClipboardService>&) {
    log.record("copyShot " + id);
    return state_.withLock([&](const State& s) -> CopyResult {
        if (!s.shots.contains(id) && !s.filesOnDisk.contains(id)) {
            return {false, ScreenCaptureError::shotNotFound().description()};
        }
        return s.copyResult;
    });
}

void FakeScreenCaptureService::flushPendingDiskWrites() {
    log.record("flush");
}

}  // namespace tavlin
