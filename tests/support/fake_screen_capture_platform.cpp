#include "tests/support/fake_screen_capture_platform.h"

#include <tuple>

#include <cstring>

namespace tavlin {

ScreenImage solidScreenImage(int width, int height, uint32_t colour) {
    ScreenImage image;
    image.width = width;
    image.height = height;
    image.bytesPerLine = size_t(width) * 4;
    image.pixels.resize(image.bytesPerLine * size_t(height));
    for (size_t i = 0; i + 4 <= image.pixels.size(); i += 4) std::memcpy(image.pixels.data() + i, &colour, 4);
    return image;
}

FakeScreenCapturePlatform::FakeScreenCapturePlatform() = default;

ScreenCaptureResult<ShareableContent> FakeScreenCapturePlatform::shareableContent(bool onScreenWindowsOnly) {
    return state_.withLock([&](State& s) -> ScreenCaptureResult<ShareableContent> {
        s.calls.push_back(onScreenWindowsOnly ? "content on-screen" : "content all");
        ++s.contentQueries;
        if (!s.contentFailures.empty()) {
            std::string failure = std::move(s.contentFailures.front());
            s.contentFailures.pop_front();
            return ScreenCaptureFailure{std::move(failure)};
        }
        return onScreenWindowsOnly ? s.onScreen : s.all;
    });
}

ScreenCaptureResult<ScreenImage> FakeScreenCapturePlatform::captureImage(const CaptureDisplay& display,
                                                                         std::optional<int32_t> excludedPID,
                                                                         int width, int height) {
    bool broken = false;
    const auto outcome = state_.withLock([&](State& s) -> std::variant<uint32_t, ScreenCaptureFailure> {
        std::string line = "capture " + std::to_string(display.displayID) + " " + std::to_string(width) +
                           "x" + std::to_string(height);
        if (excludedPID) line += " excluding " + std::to_string(*excludedPID);
        s.calls.push_back(std::move(line));
        if (!s.captureFailures.empty()) {
            std::string failure = std::move(s.captureFailures.front());
            s.captureFailures.pop_front();
            return ScreenCaptureFailure{std::move(failure)};
        }
        if (s.brokenPictures > 0) {
            --s.brokenPictures;
            broken = true;
        }
        return s.colour;
    });
    if (auto* failure = std::get_if<ScreenCaptureFailure>(&outcome)) return *failure;
    ScreenImage image = solidScreenImage(width, height, std::get<uint32_t>(outcome));
    if (broken) image.bytesPerLine = size_t(width > 1 ? width - 1 : 0) * 4;
    return image;
}

void FakeScreenCapturePlatform::breakNextPicture() {
    state_.withLock([](State& s) { ++s.brokenPictures; });
}

ScreenCaptureResult<ScreenImage> FakeScreenCapturePlatform::captureRegion(const Rect& region) {
    const auto [gate, failure, colour] = state_.withLock([&](State& s) {
        s.calls.push_back("region " + std::to_string(int(region.x)) + " " + std::to_string(int(region.y)) + " " +
                          std::to_string(int(region.width)) + " " + std::to_string(int(region.height)));
        std::optional<std::string> failed;
        if (!s.captureFailures.empty()) {
            failed = std::move(s.captureFailures.front());
            s.captureFailures.pop_front();
        }
        const Point centre{region.x + region.width / 2, region.y + region.height / 2};
        return std::tuple{s.regionGate, failed, s.regionColour ? s.regionColour(centre) : s.colour};
    });
    if (gate) gate();
    if (failure) return ScreenCaptureFailure{*failure};
    return solidScreenImage(std::max(1, int(region.width)), std::max(1, int(region.height)), colour);
}

void FakeScreenCapturePlatform::setRegionColour(std::function<uint32_t(Point centre)> colour) {
    state_.withLock([&](State& s) { s.regionColour = std::move(colour); });
}

void FakeScreenCapturePlatform::holdRegionReads(std::function<void()> gate) {
    state_.withLock([&](State& s) { s.regionGate = std::move(gate); });
}

DisplayModeSizes FakeScreenCapturePlatform::displayModes(uint32_t displayID) {
    return state_.withLock([&](State& s) {
        s.calls.push_back("modes " + std::to_string(displayID));
        const auto it = s.modes.find(displayID);
        return it == s.modes.end() ? DisplayModeSizes{} : it->second;
    });
}

bool FakeScreenCapturePlatform::preflight() {
    return state_.withLock([](const State& s) { return s.preflight; });
}

bool FakeScreenCapturePlatform::hasScreenToClipboardShortcut() const {
    return state_.withLock([](const State& s) { return s.shortcut; });
}

void FakeScreenCapturePlatform::setContent(ShareableContent content) {
    setContent(content, content);
}

void FakeScreenCapturePlatform::setContent(ShareableContent onScreen, ShareableContent all) {
    state_.withLock([&](State& s) {
        s.onScreen = std::move(onScreen);
        s.all = std::move(all);
    });
}

void FakeScreenCapturePlatform::failNextContent(std::string description) {
    state_.withLock([&](State& s) { s.contentFailures.push_back(std::move(description)); });
}

void FakeScreenCapturePlatform::failNextCapture(std::string description) {
    state_.withLock([&](State& s) { s.captureFailures.push_back(std::move(description)); });
}

void FakeScreenCapturePlatform::setModes(uint32_t displayID, DisplayModeSizes modes) {
    state_.withLock([&](State& s) { s.modes[displayID] = modes; });
}

void FakeScreenCapturePlatform::setPreflight(bool allowed) {
    state_.withLock([&](State& s) { s.preflight = allowed; });
}

void FakeScreenCapturePlatform::setShortcut(bool present) {
    state_.withLock([&](State& s) { s.shortcut = present; });
}

void FakeScreenCapturePlatform::setColour(uint32_t colour) {
    state_.withLock([&](State& s) { s.colour = colour; });
}

std::vector<std::string> FakeScreenCapturePlatform::calls() const {
    return state_.withLock([](const State& s) { return s.calls; });
}

void FakeScreenCapturePlatform::clearCalls() {
    state_.withLock([](State& s) { s.calls.clear(); });
}

int FakeScreenCapturePlatform::contentQueries() const {
    return state_.withLock([](const State& s) { return s.contentQueries; });
}

}  // namespace tavlin
