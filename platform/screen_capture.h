#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace tavlin {

// A picture of a screen: 32-bit pixels, each one native-endian word xxRRGGBB (sRGB; the top byte means
// nothing, the picture is opaque), rows from the top, `bytesPerLine` apart. The pixels are either
// `pixels`, or, when `shared` is set, memory the platform lends (a grab's buffer, say) and takes back
// when the last copy of `shared` goes.
struct ScreenImage {
    int width = 0;
    int height = 0;
    size_t bytesPerLine = 0;
    std::vector<uint8_t> pixels;
    std::shared_ptr<uint8_t> shared;

    uint8_t* data() { return shared ? shared.get() : pixels.data(); }
    const uint8_t* data() const { return shared ? shared.get() : pixels.data(); }
    // The bytes reachable through data().
    size_t byteCount() const {
        return shared ? bytesPerLine * size_t(height > 0 ? height : 0) : pixels.size();
    }
};

// A display as the capture sees it: its id in `Displays` and its size in points.
struct CaptureDisplay {
    uint32_t displayID = 0;
    int width = 0;
    int height = 0;

    bool operator==(const CaptureDisplay&) const = default;
};

// What can be captured: the displays, and the processes that show windows (this program's own entry
// among them when it has one), so that a capture can leave a process's windows out.
struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<int32_t> applicationPIDs;
};

struct PixelSize {
    int width = 0;
    int height = 0;

    bool operator==(const PixelSize&) const = default;
};

// A display's modes in pixels: the panel's own (native, preferred) one and the current one.
struct DisplayModeSizes {
    std::optional<PixelSize> native;
    std::optional<PixelSize> current;
};

// The platform's refusal, in its own words.
struct ScreenCaptureFailure {
    std::string description;
};

template <class T>
using ScreenCaptureResult = std::variant<T, ScreenCaptureFailure>;

// Screenshots of whole displays and of small regions. Every call may come from any thread and may block while the
// platform answers.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;

    // The displays and the processes with windows; `onScreenWindowsOnly` false also counts processes
    // whose windows are all hidden.
    virtual ScreenCaptureResult<ShareableContent> shareableContent(bool onScreenWindowsOnly) = 0;

    // One picture of the display scaled to width × height pixels, leaving out the windows of
    // `excludedPID` where the platform can.
    virtual ScreenCaptureResult<ScreenImage> captureImage(const CaptureDisplay& display,
                                                          std::optional<int32_t> excludedPID, int width,
                                                          int height) = 0;

    // The pixels of a rectangle in global points, at the screen's own resolution, the part that lies
    // on the screen only; a failure when nothing of it can be read.
    virtual ScreenCaptureResult<ScreenImage> captureRegion(const Rect& /*region*/) {
        return ScreenCaptureFailure{"region reads are not supported"};
    }

    // The display's native and current modes; unknown parts are absent.
    virtual DisplayModeSizes displayModes(uint32_t displayID) = 0;

    // Whether capturing is allowed now; never asks the user.
    virtual bool preflight() = 0;

    // Whether the system has a shortcut that puts a screenshot of the screen on the clipboard.
    virtual bool hasScreenToClipboardShortcut() const = 0;
};

}  // namespace tavlin
