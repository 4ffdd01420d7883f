#include "TavlinMac/overlays/eyedropper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tavlin {

namespace {

std::chrono::steady_clock::duration secondsToDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The mean colour of a picture as (red, green, blue); none for an empty one.
std::optional<std::array<uint8_t, 3>> averageColour(const ScreenImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.bytesPerLine < size_t(image.width) * 4) return std::nullopt;
    if (image.byteCount() < image.bytesPerLine * size_t(image.height)) return std::nullopt;
    uint64_t red = 0, green = 0, blue = 0;
    const uint8_t* data = image.data();
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * image.bytesPerLine);
        for (int x = 0; x < image.width; ++x) {
            red += (row[x] >> 16) & 0xff;
            green += (row[x] >> 8) & 0xff;
            blue += row[x] & 0xff;
        }
    }
    const uint64_t count = uint64_t(image.width) * uint64_t(image.height);
    return std::array<uint8_t, 3>{uint8_t((red + count / 2) / count), uint8_t((green + count / 2) / count),
                                  uint8_t((blue + count / 2) / count)};
}

}  // namespace

std::shared_ptr<SampledEyedropper> SampledEyedropper::create(Dependencies dependencies) {
    return std::shared_ptr<SampledEyedropper>(new SampledEyedropper(std::move(dependencies)));
}

SampledEyedropper::SampledEyedropper(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      control_(std::make_unique<SerialQueue>("com.tavlin.eyedropper.control", deps_.clock)),
      sampleQueue_(std::make_unique<SerialQueue>("com.tavlin.eyedropper.sample", deps_.clock)) {}

SampledEyedropper::~SampledEyedropper() {
    state_.withLock([](State& s) { s.streamID = 0; });
    // The queues' tasks hold this weakly: they end with the queues.
    sampleQueue_.reset();
    control_.reset();
}

std::string SampledEyedropper::hexString(uint8_t r, uint8_t g, uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
    return text;
}

void SampledEyedropper::setOnColorUpdate(ColorUpdate callback) {
    state_.withLock([&](State& s) { s.onColorUpdate = std::move(callback); });
}

uint64_t SampledEyedropper::nowNs() const { return uint64_t(std::max(0.0, deps_.clock->monotonic()) * 1e9); }

Point SampledEyedropper::pointer() {
    if (!deps_.poster) return {0, 0};
    return deps_.poster->pointerLocation().value_or(Point{0, 0});
}

uint32_t SampledEyedropper::displayUnder(Point point) {
    if (!deps_.displays) return 0;
    for (const DisplayInfo& d : deps_.displays->activeDisplays()) {
        if (point.x >= d.bounds.minX() && point.x < d.bounds.maxX() && point.y >= d.bounds.minY() &&
            point.y < d.bounds.maxY()) {
            return d.id;
        }
    }
    const auto main = deps_.displays->mainDisplay();
    return main ? main->id : 0;
}

std::optional<Rect> SampledEyedropper::boundsOf(uint32_t displayID) {
    if (!deps_.displays) return std::nullopt;
    for (const DisplayInfo& d : deps_.displays->activeDisplays()) {
        if (d.id == displayID) return d.bounds;
    }
    const auto main = deps_.displays->mainDisplay();
    if (main) return main->bounds;
    return std::nullopt;
}

EyedropperActionResponse SampledEyedropper::failure(std::string error, bool granted) const {
    EyedropperActionResponse response;
    response.screenRecordingGranted = granted;
    response.error = std::move(error);
    return response;
}

EyedropperActionResponse SampledEyedropper::start() {
    const bool granted = deps_.capture && deps_.capture->preflight();
    if (!granted) return failure("screen_recording_required", false);
    const uint64_t token = state_.withLock([](State& s) {
        ++s.sessionToken;
        s.isActive = true;
        s.hasValidSample = false;
        s.lastEmitNs = 0;
        return s.sessionToken;
    });
    std::weak_ptr<SampledEyedropper> weak = weak_from_this();
    control_->sync([&] {
        if (watchdog_) watchdog_->cancel();
        watchdog_ = control_->asyncAfter(secondsToDuration(watchdogSeconds), [weak, token] {
            auto self = weak.lock();
            if (!self) return;
            const bool current =
                self->state_.withLock([&](const State& s) { return s.isActive && s.sessionToken == token; });
            if (current) self->stop(true);
        });
    });
    if (!startStream(displayUnder(pointer()), token)) {
        stop(true);
        return failure("stream_start_failed", granted);
    }
    const auto rgb = state_.withLock([](const State& s) { return s.lastRGB; });
    EyedropperActionResponse response;
    response.ok = true;
    response.hex = hexString(rgb[0], rgb[1], rgb[2]);
    response.r = rgb[0];
    response.g = rgb[1];
    response.b = rgb[2];
    response.screenRecordingGranted = granted;
    return response;
}

bool SampledEyedropper::startStream(uint32_t displayID, uint64_t token) {
    // The old sampler stops first; its ticks see that they no longer count.
    const std::optional<Rect> bounds = control_->syncResult([&]() -> std::optional<Rect> {
        const bool current = state_.withLock([&](State& s) {
            s.streamID = 0;
            return s.isActive && s.sessionToken == token;
        });
        if (!current) return std::nullopt;
        return boundsOf(displayID);
    });
    if (!bounds || bounds->width <= 0 || bounds->height <= 0) return false;

    // The first read shows that the display can be read; it may take a while, so no queue waits on it.
    const auto first = deps_.capture->captureRegion(Rect{bounds->x, bounds->y, 1, 1});
    if (std::holds_alternative<ScreenCaptureFailure>(first)) return false;

    // Superseded meanwhile (a stop, a newer start): nothing is started.
    return control_->syncResult([&] {
        const uint64_t id = ++nextStreamID_;
        const bool wanted = state_.withLock([&](State& s) {
            if (!s.isActive || s.sessionToken != token) return false;
            s.activeDisplayID = displayID;
            s.displayBounds = *bounds;
            s.lastDisplayCheckNs = nowNs();
            s.streamID = id;
            return true;
        });
        if (wanted) scheduleTick(id);
        return wanted;
    });
}

void SampledEyedropper::scheduleTick(uint64_t streamID) {
    std::weak_ptr<SampledEyedropper> weak = weak_from_this();
    sampleQueue_->asyncAfter(secondsToDuration(tickSeconds), [weak, streamID] {
        if (auto self = weak.lock()) self->tick(streamID);
    });
}

void SampledEyedropper::tick(uint64_t streamID) {
    const uint64_t now = nowNs();
    const Point at = pointer();
    bool current = false;
    bool checkDisplay = false;
    Rect bounds;
    uint64_t token = 0;
    uint32_t activeDisplay = 0;
    state_.withLock([&](State& s) {
        current = s.isActive && s.streamID == streamID;
        if (!current) return;
        if (now - s.lastDisplayCheckNs >= displayCheckNs) {
            s.lastDisplayCheckNs = now;
            checkDisplay = true;
        }
        bounds = s.displayBounds;
        token = s.sessionToken;
        activeDisplay = s.activeDisplayID;
    });
    if (!current) return;  // a stopped sampler schedules nothing more
    if (checkDisplay) {
        const uint32_t under = displayUnder(at);
        if (under != 0 && under != activeDisplay) {
            // The pointer moved onto another display: the same session samples there.
            startStream(under, token);
            return;
        }
    }
    if (bounds.width > 1 && bounds.height > 1) {
        const double fx = std::clamp((at.x - bounds.minX()) / bounds.width, 0.0, 0.9999);
        const double fy = std::clamp((at.y - bounds.minY()) / bounds.height, 0.0, 0.9999);
        // The block one pixel of a quarter-size picture covers.
        const int columns = std::max(64, int(bounds.width / 4));
        const int rows = std::max(64, int(bounds.height / 4));
        const int column = std::clamp(int(fx * columns), 0, columns - 1);
        const int row = std::clamp(int(fy * rows), 0, rows - 1);
        const double blockWidth = bounds.width / columns;
        const double blockHeight = bounds.height / rows;
        const Rect block{bounds.minX() + column * blockWidth, bounds.minY() + row * blockHeight, blockWidth,
                         blockHeight};
        const auto picture = deps_.capture->captureRegion(block);
        if (const auto* image = std::get_if<ScreenImage>(&picture)) {
            if (const auto rgb = averageColour(*image)) {
                ColorUpdate callback;
                state_.withLock([&](State& s) {
                    if (!s.isActive || s.streamID != streamID) return;
                    bool changed = !s.hasValidSample;
                    for (size_t i = 0; i < 3; ++i) changed = changed || std::abs(int((*rgb)[i]) - int(s.lastRGB[i])) >= 2;
                    s.lastRGB = *rgb;
                    s.hasValidSample = true;
                    if (changed && now - s.lastEmitNs >= emitIntervalNs) {
                        s.lastEmitNs = now;
                        callback = s.onColorUpdate;
                    }
                });
                if (callback) callback(true, (*rgb)[0], (*rgb)[1], (*rgb)[2]);
            }
        }
    }
    const bool stillCurrent = state_.withLock([&](const State& s) { return s.isActive && s.streamID == streamID; });
    if (stillCurrent) scheduleTick(streamID);
}

SampledEyedropper::ColorUpdate SampledEyedropper::endSession(bool notify) {
    return state_.withLock([&](State& s) {
        ++s.sessionToken;
        s.isActive = false;
        s.activeDisplayID = 0;
        s.hasValidSample = false;
        s.streamID = 0;
        return notify ? s.onColorUpdate : ColorUpdate{};
    });
}

void SampledEyedropper::tearDown() {
    if (watchdog_) watchdog_->cancel();
    watchdog_.reset();
}

void SampledEyedropper::report(const ColorUpdate& callback) {
    if (!callback) return;
    const auto rgb = state_.withLock([](const State& s) { return s.lastRGB; });
    callback(false, rgb[0], rgb[1], rgb[2]);
}

void SampledEyedropper::stop(bool notify) {
    // The session ends at once, so a start that follows is not undone by this stop.
    ColorUpdate callback = endSession(notify);
    std::weak_ptr<SampledEyedropper> weak = weak_from_this();
    control_->async([weak, callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self) return;
        self->tearDown();
        self->report(callback);
    });
}

EyedropperActionResponse SampledEyedropper::commit() {
    const auto [active, rgb] = state_.withLock([](const State& s) { return std::pair{s.isActive, s.lastRGB}; });
    ColorUpdate callback = endSession(true);
    control_->sync([&] { tearDown(); });
    report(callback);
    if (!active) return failure("not_active", deps_.capture && deps_.capture->preflight());

    EyedropperActionResponse response;
    response.hex = hexString(rgb[0], rgb[1], rgb[2]);
    response.r = rgb[0];
    response.g = rgb[1];
    response.b = rgb[2];
    response.screenRecordingGranted = true;
    response.ok = deps_.clipboard && deps_.clipboard->writeString(*response.hex, clipboardTimeout);
    if (!response.ok) response.error = "clipboard_unavailable";
    return response;
}

bool SampledEyedropper::sampling() const {
    return state_.withLock([](const State& s) { return s.streamID != 0; });
}

uint32_t SampledEyedropper::activeDisplayID() const {
    return state_.withLock([](const State& s) { return s.activeDisplayID; });
}

void SampledEyedropper::settle() {
    control_->drain();
    sampleQueue_->drain();
    control_->drain();
}

}  // namespace tavlin
