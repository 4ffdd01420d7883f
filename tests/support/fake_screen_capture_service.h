#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/server/services/screen_capture_service.h"
#include "base/guarded.h"
#include "tests/support/fake_call_log.h"

namespace tavlin {

// A shot store with scripted shots, captures and failures that records every call on `log`:
// "capture display=<id|none> index=<n|none> follow=<0|1> pref=<raw>", "preview <id> <maxPixel> <quality>",
// "crop <id> <x> <y> <w> <h>", "store <prefix> <bytes>", "copyShot <id>", "flush".
// A capture answers at once with the scripted result (a failure until one is set); with the
// clipboard-only preference it presses the shortcut first, as the pasteboard path does.
class FakeScreenCaptureService final : public ScreenCaptureService {
  public:
    // A shot of the store, with the bytes shotData gives and the media type they have.
    void addShot(StoredShot shot, std::string bytes = "png-bytes", std::string mimeType = "image/png");
    void removeShot(const std::string& id);
    // A file the shots folder still has for an id the store has let go.
    void addFileOnDisk(const std::string& id, std::filesystem::path path);
    // The next captures' result; a result with a shot also adds that shot to the store.
    void setCaptureResult(CaptureResult result);
    void setPreviewFails(bool fails);
    void setCopyResult(CopyResult result);

    void capture(CaptureRequest request, std::function<void(CaptureResult)> completion) override;
    std::optional<StoredShot> storedShot(const std::string& id) override;
    std::optional<ShotBytes> shotData(const std::string& id) override;
    std::optional<std::filesystem::path> fileURL(const std::string& shotID) override;
    // "jpeg:<id>:<maxPixel>:<quality>" for a stored shot.
    std::optional<std::string> previewJPEG(const std::string& id, int64_t maxPixel, double quality) override;
    // A "c" shot of the rectangle's share of the pixels.
    ShotOutcome crop(const std::string& id, std::array<double, 4> rect, bool deferWrite) override;
    // Bytes beginning with the PNG signature make a shot of 640 x 480 pixels; others are no image.
    ShotOutcome storeImageData(const std::string& data, const std::string& prefix,
                               int64_t screenIndex, bool deferWrite) override;
    CopyResult copyShotToClipboard(const std::string& id,
                                   const std::shared_ptr<ClipboardService>& clipboard) override;
    void flushPendingDiskWrites() override;

    static constexpr std::string_view pngSignature = "\x89PNG\r\n\x1a\n";

    FakeCallLog log;

  private:
    struct Stored {
        StoredShot shot;
        std::string bytes;
        std::string mimeType;
    };
    struct State {
        std::map<std::string, Stored> shots;
        std::map<std::string, std::filesystem::path> filesOnDisk;
        std::optional<CaptureResult> captureResult;
        bool previewFails = false;
        CopyResult copyResult{true, std::nullopt};
        int nextID = 1;
    };
    std::string newID(State& state, const std::string& prefix);

    Guarded<State> state_;
};

}  // namespace tavlin
