#pragma once

#include <memory>

#include "platform/screen_capture.h"

namespace tavlin {

class X11Displays;

// Screenshots of the X screen: the monitor's rectangle of the root window, through MIT-SHM where the
// server offers it and XGetImage otherwise. A root grab cannot leave any client's windows out: while a
// window of the excluded process covers the rectangle, the picture is composed from the other windows'
// own pixmaps (XComposite), the first time after they have painted themselves again. The native size comes from the monitor's first output: its
// preferred mode against its CRTC's current mode. Monitors and modes are read again after the
// displays report a change. There is no screen-to-clipboard shortcut.
class X11ScreenCapture final : public ScreenCapture {
  public:
    explicit X11ScreenCapture(std::shared_ptr<X11Displays> displays);
    ~X11ScreenCapture() override;
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    bool available() const;
    // Whether grabs go through shared memory.
    bool usesSharedMemory() const;

    ScreenCaptureResult<ShareableContent> shareableContent(bool onScreenWindowsOnly) override;
    ScreenCaptureResult<ScreenImage> captureImage(const CaptureDisplay& display,
                                                  std::optional<int32_t> excludedPID, int width,
                                                  int height) override;
    ScreenCaptureResult<ScreenImage> captureRegion(const Rect& region) override;
    DisplayModeSizes displayModes(uint32_t displayID) override;
    bool preflight() override;
    bool hasScreenToClipboardShortcut() const override { return false; }

  private:
    DisplayModeSizes readModes(uint32_t displayID);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
