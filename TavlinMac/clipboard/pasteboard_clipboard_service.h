#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "TavlinMac/clipboard/clipboard_main_hop.h"
#include "TavlinMac/services/clipboard_service.h"
#include "base/guarded.h"
#include "platform/pasteboard.h"

namespace tavlin {

// What the pasteboard part of a read found, in priority order; each case carries the change count
// read at its start.
struct PasteboardReadStage {
    struct gif {
        int64_t changeCount = 0;
        std::optional<std::string> data;
        // The representation's size, also when its bytes were not kept.
        int64_t byteCount = 0;
        // Larger than the read's limit; no bytes were taken.
        bool tooLarge = false;
    };
    struct png : gif {};
    struct tiff : gif {};
    struct rtf : gif {};
    struct html : gif {};
    struct regularFile {
        int64_t changeCount = 0;
        std::string displayName;
        std::string fileExtension;
        std::filesystem::path resolvedURL;
        int64_t fileSize = 0;
    };
    struct text {
        int64_t changeCount = 0;
        // Absent when the text is larger than the read took.
        std::optional<std::string> value;
        int64_t byteCount = 0;
    };
    struct empty {
        int64_t changeCount = 0;
    };
    // The owner did not answer, or stopped sending: what the clipboard holds is not known.
    struct failed {
        int64_t changeCount = 0;
    };
    std::variant<gif, png, tiff, regularFile, rtf, html, text, empty, failed> value;
};

// The clipboard service over a `Pasteboard`: every pasteboard call goes through the bounded hop to
// the GUI thread under one lock; reading files and converting images happen on the caller's thread.
// Every writer builds the whole content first and replaces the clipboard in one write, so a refusal
// leaves the user's clipboard as it was.
class PasteboardClipboardService final : public ClipboardService {
  public:
    static constexpr int64_t snapshotMaxImageBytes = 16'777'216;
    static constexpr int64_t maxImagePixels = 64'000'000;
    static constexpr int64_t tiffCompanionMaxBytes = 4'000'000;
    static constexpr int64_t tiffCompanionMaxPixels = 2'500'000;
    static constexpr size_t snapshotMaxFiles = 32;
    static constexpr double pollTimeout = 0.25;
    static constexpr double operationTimeout = 4.0;

    static constexpr std::string_view mainThreadBusyError = "主线程繁忙，剪贴板写入超时";
    static constexpr std::string_view mainQueueTimeoutError = "main-queue-timeout";
    static constexpr std::string_view fileGoneError = "文件不存在或已失效";
    // A read the clipboard's owner did not answer.
    static constexpr std::string_view clipboardTimeoutError = "clipboard-timeout";

    // A pasteboard whose operations run on the caller's thread needs no dispatcher. Waits for the
    // GUI thread are measured on `clock`.
    PasteboardClipboardService(std::shared_ptr<Pasteboard> pasteboard,
                               std::shared_ptr<MainThreadDispatcher> mainThread,
                               std::shared_ptr<Clock> clock = Clock::system());

    ClipboardPayload readPayload(int64_t maxFileBytes, int64_t maxTextBytes, bool includeData) override;
    std::optional<ClipboardImageData> readImageData(int64_t minBytes) override;
    int64_t pollChangeCount() override;
    int64_t changeCountNow() override;

    bool writeString(const std::string& text, double timeout) override;
    bool clear(double timeout) override;
    WriteResult writeImageFile(const std::filesystem::path& url) override;
    WriteResult writeImageData(const std::string& bytes) override;
    bool writeFiles(const std::vector<std::filesystem::path>& urls) override;
    WriteResult writeFileReferences(const std::vector<std::filesystem::path>& urls) override;
    WriteResult writeFileReference(const std::filesystem::path& url);
    CopyResult copyFileToPasteboard(const std::filesystem::path& url, const std::string& mimeType) override;

    std::optional<LightweightPasteboardSnapshot> captureUserClipboardSnapshot() override;
    bool restoreSnapshot(const std::optional<LightweightPasteboardSnapshot>& snapshot,
                         int64_t expectedChangeCount) override;

    int64_t lastKnownChangeCount() const { return lastKnownChangeCount_.load(); }

    // The pasteboard part of the staged read; runs where the reads run. No representation larger
    // than maxBytes is copied. Without data the text is taken up to maxTextBytes, and a size the
    // pasteboard does not know without a transfer is measured by one, once for each change of the
    // clipboard: later reads of the same content, and reads that come while it measures, reuse what
    // the first learnt.
    PasteboardReadStage readStage(bool includeData, int64_t maxBytes, int64_t maxTextBytes);

    // Image helpers, on any thread.
    static std::optional<int64_t> pixelCount(std::string_view bytes);
    static std::optional<std::string> uprightPNGData(std::string_view bytes);
    static bool isAnimatedGIF(std::string_view bytes, std::string_view lowerCasedExtension);
    static bool exceedsPixelLimit(std::string_view bytes);
    static bool isUprightPNG(std::string_view bytes);
    static std::optional<std::string> tiffData(std::string_view bytes);

    // Files worth putting on the clipboard: standardized, existing, not folders unless package
    // documents, each path once, in order.
    static std::vector<std::filesystem::path> existingFileURLs(
        const std::vector<std::filesystem::path>& urls);
    static bool isPackageDocument(const std::filesystem::path& url);
    // The media type of an extension, "application/octet-stream" when none is known.
    static std::string mimeTypeForExtension(std::string_view extension);

  private:
    template <class Fn>
    auto onMain(double timeout, Fn work) {
        return hop_.perform(timeout, [this, work = std::move(work)]() mutable {
            std::lock_guard lock(lock_);
            return work();
        });
    }
    // Reads run on the caller's thread when the pasteboard reads over a connection of its own: the
    // GUI thread then only serves our own content, so the service lock (held by GUI-thread work) is
    // not taken. Otherwise they go through the hop like every other operation.
    template <class Fn>
    auto forReading(double timeout, Fn work) {
        using R = std::invoke_result_t<Fn&>;
        if (pasteboard_->readsOnCallerThread() && !pasteboard_->runsOnCallerThread())
            return std::optional<R>(work());
        return onMain(timeout, std::move(work));
    }
    void noteChangeCount(int64_t count) { lastKnownChangeCount_.store(count); }
    ClipboardPayload payloadOf(PasteboardReadStage stage, int64_t maxFileBytes, int64_t maxTextBytes,
                               bool includeData);
    std::optional<LightweightPasteboardSnapshot> readLightweightSnapshot();
    // The GIF or still-image write of image bytes, with the file they came from, if any.
    WriteResult writeImageBytes(const std::string& bytes, std::string_view extension,
                                const std::optional<std::filesystem::path>& file,
                                std::string_view undecodable);
    // Writes the item in one go, under the hop; absent when the GUI thread did not answer.
    std::optional<bool> writeItem(PasteboardItem item, double timeout = operationTimeout);

    // What metadata reads learnt of one content of the clipboard: the types offered and the
    // representations read (their bytes kept only for text and file lists), for its change count.
    struct MetadataMemo {
        std::optional<int64_t> changeCount;
        std::optional<std::vector<std::string>> types;
        struct Read {
            std::string type;
            int64_t maxBytes = 0;
            PasteboardData data;
        };
        std::vector<Read> reads;
    };
    // Through the memo when the change count is the memo's; a read that failed is not kept.
    std::optional<std::vector<std::string>> memoizedTypes(int64_t changeCount);
    PasteboardData memoizedRead(int64_t changeCount, std::string_view type, int64_t maxBytes, bool keepBytes);

    std::shared_ptr<Pasteboard> pasteboard_;
    ClipboardMainHop hop_;
    Guarded<MetadataMemo> memo_;
    // Held by a metadata read from its change count to its result; below `lock_` when both are taken.
    std::mutex measuring_;
    std::mutex lock_;
    std::atomic<int64_t> lastKnownChangeCount_{0};
};

}  // namespace tavlin
