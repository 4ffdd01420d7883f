#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "kit/models_clipboard.h"

namespace tavlin {

// What a read of the clipboard found: the one best representation, named so the phone can save it.
struct ClipboardPayload {
    bool ok = false;
    ClipboardKind kind = ClipboardKind::empty;
    int64_t changeCount = 0;
    std::string mimeType;
    std::string fileExtension;
    std::string fileName;
    std::optional<std::string> text;          // plain text only
    std::optional<std::string> data;          // the bytes, only when asked for
    int64_t byteCount = 0;
    std::optional<std::string> error;

    // The error of a clipboard that was read and holds nothing; any other error with the empty kind
    // means that the read itself failed.
    static constexpr std::string_view emptyError = "empty";

    static ClipboardPayload empty(int64_t changeCount = 0) {
        ClipboardPayload p;
        p.changeCount = changeCount;
        p.error = std::string(emptyError);
        return p;
    }
    // Read, and found nothing.
    bool isEmptyClipboard() const { return kind == ClipboardKind::empty && (!error || *error == emptyError); }
};

// The single most useful representation of the user's clipboard, taken before a capture replaces it
// and written back afterwards.
struct LightweightPasteboardSnapshot {
    struct text {
        std::string value;
        bool operator==(const text&) const = default;
    };
    struct fileURLs {
        std::vector<std::filesystem::path> urls;  // 1 to 32
        bool operator==(const fileURLs&) const = default;
    };
    struct gif {
        std::string data;
        std::optional<std::filesystem::path> fileURL;
        bool operator==(const gif&) const = default;
    };
    struct image {
        std::optional<std::string> png;
        std::optional<std::string> tiff;
        bool operator==(const image&) const = default;
    };
    std::variant<text, fileURLs, gif, image> value;
    bool operator==(const LightweightPasteboardSnapshot&) const = default;
};

// Image bytes taken from the clipboard by the screenshot fallback.
struct ClipboardImageData {
    std::string bytes;
    bool isPNG = false;
    int64_t changeCount = 0;
};

// The clipboard for the routes, the screenshot fallback and text delivery. Every operation is safe on
// any thread; the work reaches the GUI thread through a bounded hop. This base is the stand-in used
// while no clipboard exists: every read finds nothing and every write fails.
class ClipboardService {
  public:
    static constexpr int64_t defaultMaxFileBytes = 104'857'600;
    static constexpr int64_t defaultMaxTextBytes = 200'000;

    // Result of writes that explain a refusal.
    struct WriteResult {
        bool ok = false;
        std::optional<std::string> error;
    };
    // Result of copying one file: its kind word ("image", "video", "file") and the outcome.
    struct CopyResult {
        std::string kind;
        bool ok = false;
        std::optional<std::string> error;
    };

    virtual ~ClipboardService() = default;

    // Reading. The stand-in has no clipboard to read: its payload is empty with "unavailable".
    virtual ClipboardPayload readPayload(int64_t /*maxFileBytes*/, int64_t /*maxTextBytes*/, bool /*includeData*/) {
        ClipboardPayload payload = ClipboardPayload::empty();
        payload.error = std::string(unavailableError);
        return payload;
    }
    // Image bytes of at least minBytes, with the change count they were read at.
    virtual std::optional<ClipboardImageData> readImageData(int64_t /*minBytes*/) { return std::nullopt; }

    // Change count: through the GUI thread (0.25 s, else the last known value), or directly.
    virtual int64_t pollChangeCount() { return 0; }
    virtual int64_t changeCountNow() { return 0; }

    // Writing. Each replaces the whole clipboard or leaves it as it was.
    virtual bool writeString(const std::string& /*text*/, double /*timeout*/) { return false; }
    virtual bool clear(double /*timeout*/) { return false; }
    virtual WriteResult writeImageFile(const std::filesystem::path& /*url*/) {
        return {false, std::string(noClipboardError)};
    }
    // Image bytes with no file behind them (an edited or cropped shot).
    virtual WriteResult writeImageData(const std::string& /*bytes*/) { return {false, std::string(noClipboardError)}; }
    virtual bool writeFiles(const std::vector<std::filesystem::path>& /*urls*/) { return false; }
    virtual WriteResult writeFileReferences(const std::vector<std::filesystem::path>& /*urls*/) {
        return {false, std::string(noClipboardError)};
    }
    virtual CopyResult copyFileToPasteboard(const std::filesystem::path& url, const std::string& mimeType) {
        return {fileKind(url, mimeType), false, std::string(noClipboardError)};
    }

    // Snapshot of the user's clipboard and its restore when nothing changed it since expectedChangeCount.
    virtual std::optional<LightweightPasteboardSnapshot> captureUserClipboardSnapshot() { return std::nullopt; }
    virtual bool restoreSnapshot(const std::optional<LightweightPasteboardSnapshot>& /*snapshot*/,
                                 int64_t /*expectedChangeCount*/) {
        return false;
    }

    // "image" when the media type begins with "image/" or the extension is an image's, "video" likewise,
    // else "file".
    static std::string fileKind(const std::filesystem::path& url, std::string_view mimeType);
    static bool isImageFileExtension(std::string_view lowerCasedExtension);
    static bool isVideoFileExtension(std::string_view lowerCasedExtension);

    // The stand-in's answer to writes, and to reads.
    static constexpr std::string_view noClipboardError = "剪贴板不可用";
    static constexpr std::string_view unavailableError = "unavailable";
};

}  // namespace tavlin
