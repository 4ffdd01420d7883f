#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "platform/screen_capture.h"

namespace tavlin {

// Scripted screen capture that records every call as a line:
//   "content on-screen" / "content all", "capture ID WxH" (+ " excluding PID"), "modes ID".
// Pictures are filled with one colour at the asked size.
class FakeScreenCapturePlatform final : public ScreenCapture {
  public:
    FakeScreenCapturePlatform();

    ScreenCaptureResult<ShareableContent> shareableContent(bool onScreenWindowsOnly) override;
    ScreenCaptureResult<ScreenImage> captureImage(const CaptureDisplay& display,
                                                  std::optional<int32_t> excludedPID, int width,
                                                  int height) override;
    // "region <x> <y> <w> <h>": the region in the colour of setRegionColour (else the whole colour),
    // after the gate set by holdRegionReads opens.
    ScreenCaptureResult<ScreenImage> captureRegion(const Rect& region) override;
    DisplayModeSizes displayModes(uint32_t displayID) override;
    bool preflight() override;
    bool hasScreenToClipboardShortcut() const override;

    // The content of on-screen windows and of all windows; the same for both until set apart.
    void setContent(ShareableContent content);
    void setContent(ShareableContent onScreen, ShareableContent all);
    // The next content queries (in turn) fail with these texts.
    void failNextContent(std::string description);
    // The next captures (in turn) fail with these texts.
    void failNextCapture(std::string description);
    // The next display capture hands a picture whose rows are shorter than its width, as a broken
    // grab would: it is taken, yet no shot can be made of it.
    void breakNextPicture();
    void setModes(uint32_t displayID, DisplayModeSizes modes);
    void setPreflight(bool allowed);
    void setShortcut(bool present);
    // Pixels of the pictures, 0xffRRGGBB.
    void setColour(uint32_t colour);
    // The colour region reads see; a function of the region's centre in global points.
    void setRegionColour(std::function<uint32_t(Point centre)> colour);
    // Region reads wait inside this call until it returns; empty: they do not wait.
    void holdRegionReads(std::function<void()> gate);

    std::vector<std::string> calls() const;
    void clearCalls();
    int contentQueries() const;

  private:
    struct State {
        ShareableContent onScreen;
        ShareableContent all;
        std::deque<std::string> contentFailures;
        std::deque<std::string> captureFailures;
        int brokenPictures = 0;
        std::map<uint32_t, DisplayModeSizes> modes;
        bool preflight = true;
        bool shortcut = false;
        uint32_t colour = 0xff336699;
        std::function<uint32_t(Point)> regionColour;
        std::function<void()> regionGate;
        std::vector<std::string> calls;
        int contentQueries = 0;
    };
    Guarded<State> state_;
};

// A picture of the fake's kind: width × height of one colour.
ScreenImage solidScreenImage(int width, int height, uint32_t colour);

}  // namespace tavlin
