#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/enum_support.h"

namespace tavlin {

class ClipboardService;

// Which screenshot backend to use.
enum class ScreenCapturePreference : uint8_t { automatic, screenCaptureKit, clipboardOnly };

template <>
struct EnumInfo<ScreenCapturePreference> {
    static constexpr std::array all = {ScreenCapturePreference::automatic,
                                       ScreenCapturePreference::screenCaptureKit,
                                       ScreenCapturePreference::clipboardOnly};
    static constexpr std::array<std::string_view, 3> raw = {"automatic", "screenCaptureKit", "clipboardOnly"};
};

// One screenshot of the store.
struct StoredShot {
    std::string id;  // a prefix and 8 lower-case hexadecimal digits
    std::filesystem::path fileURL;
    int64_t width = 0;
    int64_t height = 0;
    int64_t byteCount = 0;  // 0 while the file is still being written
    int64_t screenIndex = 0;
    std::chrono::system_clock::time_point createdAt;

    bool operator==(const StoredShot&) const = default;
};

// One active display, in global points (origin top left of the primary display).
struct ActiveDisplayInfo {
    int64_t index = 0;
    uint32_t displayID = 0;
    std::string name;
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    double scale = 1.0;
    bool isMain = false;

    bool operator==(const ActiveDisplayInfo&) const = default;
};

// The screenshot service's error; its description is what the phone is shown.
struct ScreenCaptureError {
    enum class Kind : uint8_t {
        captureFailed,
        cropFailed,
        shotNotFound,
        capturePermissionDenied,
        invalidImage,
        storeFailed,
    };
    Kind kind = Kind::captureFailed;
    std::string detail;  // for captureFailed, cropFailed and storeFailed

    static ScreenCaptureError captureFailed(std::string detail) { return {Kind::captureFailed, std::move(detail)}; }
    static ScreenCaptureError cropFailed(std::string detail) { return {Kind::cropFailed, std::move(detail)}; }
    static ScreenCaptureError shotNotFound() { return {Kind::shotNotFound, {}}; }
    static ScreenCaptureError capturePermissionDenied() { return {Kind::capturePermissionDenied, {}}; }
    static ScreenCaptureError invalidImage() { return {Kind::invalidImage, {}}; }
    // The display was read, but no shot could be kept of the picture; `detail` says why.
    static ScreenCaptureError storeFailed(std::string detail) {
        return {Kind::storeFailed, std::move(detail)};
    }

    std::string description() const;
    bool operator==(const ScreenCaptureError&) const = default;
};

// A new shot, or why there is none.
using ShotOutcome = std::variant<StoredShot, ScreenCaptureError>;

// Screenshots and the shot store. This base is the stand-in used while no capture exists: captures
// fail, the store is empty and the display list is empty.
class ScreenCaptureService {
  public:
    struct CaptureRequest {
        std::optional<int64_t> screenIndex;
        bool followCursor = false;
        std::optional<uint32_t> displayID;
        ScreenCapturePreference preference = ScreenCapturePreference::automatic;
        // Presses the system's screen-to-clipboard shortcut, and Escape.
        std::function<void()> sendShortcut;
        std::function<void()> sendEscape;
    };
    struct CaptureResult {
        std::optional<StoredShot> shot;
        std::string via;  // "sck" or "clip"
        std::optional<std::string> error;
        std::vector<ActiveDisplayInfo> displays;
    };
    struct ShotBytes {
        std::string data;
        std::string mimeType;  // "image/png", "image/jpeg", "image/tiff", "image/gif", "image/webp" or "image/bmp"
    };
    struct CopyResult {
        bool ok = false;
        std::optional<std::string> error;
    };

    virtual ~ScreenCaptureService() = default;

    // Asynchronous: the completion runs once, on some worker thread.
    virtual void capture(CaptureRequest request, std::function<void(CaptureResult)> completion);

    virtual std::optional<StoredShot> storedShot(const std::string& /*id*/) { return std::nullopt; }
    virtual std::optional<ShotBytes> shotData(const std::string& /*id*/) { return std::nullopt; }
    virtual std::optional<std::filesystem::path> fileURL(const std::string& /*shotID*/) { return std::nullopt; }
    // A JPEG whose long side is at most maxPixel (clamped 320...3840), quality clamped 0.3...1.0.
    virtual std::optional<std::string> previewJPEG(const std::string& /*id*/, int64_t /*maxPixel*/,
                                                   double /*quality*/) {
        return std::nullopt;
    }
    // rect is normalized to 0...1 (x, y, width, height).
    virtual ShotOutcome crop(const std::string& /*id*/, std::array<double, 4> /*rect*/, bool /*deferWrite*/) {
        return ScreenCaptureError::shotNotFound();
    }
    // Encoded image bytes as a new shot, kept in their own format when it is one of the store's, else
    // as PNG; invalidImage for bytes that are no image.
    virtual ShotOutcome storeImageData(const std::string& /*data*/, const std::string& /*prefix*/,
                                       int64_t /*screenIndex*/, bool /*deferWrite*/) {
        return ScreenCaptureError::captureFailed("no capture");
    }
    // clipboard: the one to use for this call instead of the service's own (may be null).
    virtual CopyResult copyShotToClipboard(const std::string& /*id*/,
                                           const std::shared_ptr<ClipboardService>& /*clipboard*/) {
        return {false, ScreenCaptureError::shotNotFound().description()};
    }
    virtual void flushPendingDiskWrites() {}
    virtual void invalidateDisplayCache() {}
    // Main display first, then from left to right.
    virtual std::vector<ActiveDisplayInfo> activeDisplays() { return {}; }
    // Whether this process may capture the screen, without asking the user.
    virtual bool hasCapturePermission() { return false; }
};

}  // namespace tavlin
