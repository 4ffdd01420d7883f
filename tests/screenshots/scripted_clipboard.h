#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/clipboard_service.h"
#include "base/clock.h"
#include "base/guarded.h"

namespace tavlin {

// A clipboard for the screenshot tests, timed by a clock: what the test schedules arrives when the
// clock reaches its moment. It holds text or image bytes and records writes and restores as lines
// ("restore TEXT", "image-file NAME", "image-data N").
class ScriptedClipboard final : public ClipboardService {
  public:
    explicit ScriptedClipboard(std::shared_ptr<Clock> clock);

    std::optional<ClipboardImageData> readImageData(int64_t minBytes) override;
    int64_t pollChangeCount() override;
    int64_t changeCountNow() override;
    WriteResult writeImageFile(const std::filesystem::path& url) override;
    WriteResult writeImageData(const std::string& data) override;
    std::optional<LightweightPasteboardSnapshot> captureUserClipboardSnapshot() override;
    bool restoreSnapshot(const std::optional<LightweightPasteboardSnapshot>& snapshot,
                         int64_t expectedChangeCount) override;

    void setText(const std::string& text);
    // Image bytes (or text, when `isImage` is false) put on the clipboard `delay` seconds from now.
    void arriveAfter(double delay, std::string content, bool isImage = true);

    std::optional<std::string> text();
    std::optional<std::string> imageBytes();
    std::vector<std::string> lines() const;

  private:
    struct Arrival {
        double at = 0;
        std::string content;
        bool isImage = true;
    };
    struct State {
        int64_t changeCount = 1;
        std::optional<std::string> text;
        std::optional<std::string> image;
        std::vector<Arrival> arrivals;
        std::vector<std::string> lines;
    };
    void settle(State& s) const;

    std::shared_ptr<Clock> clock_;
    mutable Guarded<State> state_;
};

}  // namespace tavlin
