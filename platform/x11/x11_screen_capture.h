#pragma once

#include <memory>

#include "base/clock.h"
#include "platform/screen_capture.h"

namespace tavlin {

class X11Displays;

// Screenshots of the X screen: the monitor's rectangle of the root window, through MIT-SHM where the
// server offers it and XGetImage otherwise. A root grab cannot leave any client's windows out: while a
// window of the excluded process covers the rectangle, the picture is composed from the other windows'
// own pixmaps (XComposite), the first time after they have painted themselves again. The redirection
// makes the server copy every window on every frame, so it is undone once no capture has needed it
// for `redirectIdleSeconds` (region reads, as an eyedropper session makes them, keep it meanwhile),
// and when the capture goes. The native size comes from the monitor's first output: its
// preferred mode against its CRTC's current mode. Monitors and modes are read again after the
// displays report a change. There is no screen-to-clipboard shortcut.
class X11ScreenCapture final : public ScreenCapture {
  public:
    static constexpr double redirectIdleSeconds = 2.0;

    // `clock` times the idle that undoes the redirection.
    explicit X11ScreenCapture(std::shared_ptr<X11Displays> displays,
                              std::shared_ptr<Clock> clock = Clock::system());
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

    // For tests: returns once the idle checks that are due by the clock have run.
    void settleIdleChecks();

  private:
    DisplayModeSizes readModes(uint32_t displayID);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
