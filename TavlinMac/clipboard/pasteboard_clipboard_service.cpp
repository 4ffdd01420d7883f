#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include "TavlinMac/clipboard/clipboard_files.h"
#include "base/file_io.h"
#include "base/strings.h"

namespace tavlin {

namespace {

constexpr int64_t gifMinimumBytes = 14;
constexpr int64_t imageMinimumBytes = 64;
constexpr int64_t markupMinimumBytes = 20;
constexpr std::string_view octetStream = "application/octet-stream";
constexpr std::string_view plainText = "text/plain; charset=utf-8";

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

std::string tooLargeText(int64_t maxFileBytes) {
    return "文件太大（>" + std::to_string(maxFileBytes / 1'048'576) + "MB）";
}

ClipboardPayload namedPayload(ClipboardKind kind, int64_t changeCount, std::string_view mimeType,
                              std::string_view extension, std::string_view fileName) {
    ClipboardPayload payload;
    payload.ok = true;
    payload.kind = kind;
    payload.changeCount = changeCount;
    payload.mimeType = mimeType;
    payload.fileExtension = extension;
    payload.fileName = fileName;
    return payload;
}

ClipboardPayload emptyPayload(int64_t changeCount) {
    auto payload = ClipboardPayload::empty(changeCount);
    payload.mimeType = octetStream;
    return payload;
}

}  // namespace

PasteboardClipboardService::PasteboardClipboardService(std::shared_ptr<Pasteboard> pasteboard,
                                                       std::shared_ptr<MainThreadDispatcher> mainThread,
                                                       std::shared_ptr<Clock> clock)
    : pasteboard_(std::move(pasteboard)),
      hop_(std::move(mainThread), pasteboard_->runsOnCallerThread(), std::move(clock)) {}

int64_t PasteboardClipboardService::pollChangeCount() {
    const auto count = onMain(pollTimeout, [this] { return pasteboard_->changeCount(); });
    if (!count) return lastKnownChangeCount();
    noteChangeCount(*count);
    return *count;
}

int64_t PasteboardClipboardService::changeCountNow() {
    std::lock_guard lock(lock_);
    const int64_t count = pasteboard_->changeCountNow();
    noteChangeCount(count);
    return count;
}

std::string PasteboardClipboardService::mimeTypeForExtension(std::string_view extension) {
    if (extension.empty()) return std::string(octetStream);
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile("file." + QString::fromUtf8(extension.data(), qsizetype(extension.size())),
                                 QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return std::string(octetStream);
    return type.name().toStdString();
}

std::optional<std::vector<std::string>> PasteboardClipboardService::memoizedTypes(int64_t changeCount) {
    auto known = memo_.withLock([&](const MetadataMemo& memo) {
        return memo.changeCount == changeCount ? memo.types : std::nullopt;
    });
    if (known) return known;
    auto types = pasteboard_->types();
    if (!types) return types;
    memo_.withLock([&](MetadataMemo& memo) {
        if (memo.changeCount != changeCount) memo = {changeCount, std::nullopt, {}};
        memo.types = types;
    });
    return types;
}

PasteboardData PasteboardClipboardService::memoizedRead(int64_t changeCount, std::string_view type,
                                                        int64_t maxBytes, bool keepBytes) {
    auto known = memo_.withLock([&](const MetadataMemo& memo) -> std::optional<PasteboardData> {
        if (memo.changeCount != changeCount) return std::nullopt;
        for (const auto& read : memo.reads) {
            if (read.type == type && read.maxBytes == maxBytes) return read.data;
        }
        return std::nullopt;
    });
    if (known) return std::move(*known);
    PasteboardData read = pasteboard_->read(type, maxBytes);
    if (read.failed()) return read;
    // Only the size of an image or markup is wanted here; its bytes go at once.
    if (!keepBytes) read.bytes = std::string();
    memo_.withLock([&](MetadataMemo& memo) {
        if (memo.changeCount != changeCount) memo = {changeCount, std::nullopt, {}};
        memo.reads.push_back({std::string(type), maxBytes, read});
    });
    return read;
}

PasteboardReadStage PasteboardClipboardService::readStage(bool includeData, int64_t maxBytes,
                                                          int64_t maxTextBytes) {
    // Metadata reads take turns: one that comes while another measures the same content finds the
    // measurement in the memo when its turn comes, instead of fetching everything a second time.
    std::unique_lock measuring(measuring_, std::defer_lock);
    if (!includeData) measuring.lock();
    const int64_t changeCount = pasteboard_->changeCount();
    noteChangeCount(changeCount);
    const PasteboardReadStage unanswered{PasteboardReadStage::failed{changeCount}};
    // A download reads afresh; metadata reads of one content share what the first learnt.
    const auto offered = includeData ? pasteboard_->types() : memoizedTypes(changeCount);
    if (!offered) return unanswered;
    bool failed = false;
    auto fetch = [&](std::string_view type, int64_t limit, bool keepBytes) {
        PasteboardData read =
            includeData ? pasteboard_->read(type, limit) : memoizedRead(changeCount, type, limit, keepBytes);
        if (read.failed()) failed = true;
        return read;
    };
    auto isOffered = [&](std::string_view type) {
        return std::ranges::find(*offered, type) != offered->end();
    };
    auto found = [&](std::string_view type, int64_t minimum) -> std::optional<PasteboardReadStage::gif> {
        if (!isOffered(type)) return std::nullopt;
        if (!includeData) {
            // What this program put there is known by its sizes, as is a clipboard inside this
            // process; another program's are learnt by a transfer, bounded like a download's.
            if (const auto size = pasteboard_->knownSize(type)) {
                if (*size < minimum) return std::nullopt;
                return PasteboardReadStage::gif{changeCount, std::nullopt, *size, *size > maxBytes};
            }
        }
        auto read = fetch(type, maxBytes, false);
        if (read.tooLarge()) return PasteboardReadStage::gif{changeCount, std::nullopt, read.size, true};
        if (!read.ok() || read.size < minimum) return std::nullopt;
        std::optional<std::string> data;
        if (includeData) data = std::move(read.bytes);
        return PasteboardReadStage::gif{changeCount, std::move(data), read.size, false};
    };

    if (auto gif = found(pasteboard_type::gif, gifMinimumBytes)) return {std::move(*gif)};
    if (failed) return unanswered;
    if (auto png = found(pasteboard_type::png, imageMinimumBytes))
        return {PasteboardReadStage::png{std::move(*png)}};
    if (failed) return unanswered;
    // Without data only as much text as a metadata reply carries is taken.
    PasteboardData text;
    if (isOffered(pasteboard_type::text))
        text = fetch(pasteboard_type::text, includeData ? maxBytes : maxTextBytes, true);
    if (failed) return unanswered;
    const bool hasText = text.tooLarge() || (text.ok() && !text.bytes.empty());
    if (!hasText) {
        if (auto tiff = found(pasteboard_type::tiff, imageMinimumBytes))
            return {PasteboardReadStage::tiff{std::move(*tiff)}};
        if (failed) return unanswered;
    }
    if (isOffered(pasteboard_type::uriList) || isOffered(pasteboard_type::copiedFiles)) {
        const auto urls = Pasteboard::fileURLsThrough(
            [&](std::string_view type, int64_t limit) { return fetch(type, limit, true); });
        if (!urls) return unanswered;
        if (!urls->empty()) {
            const auto& url = urls->front();
            std::error_code error;
            const auto resolved = std::filesystem::canonical(standardizedFilePath(url), error);
            if (!error && std::filesystem::is_regular_file(resolved, error) && !error) {
                PasteboardReadStage::regularFile file;
                file.changeCount = changeCount;
                file.displayName = url.filename().string();
                if (file.displayName.empty()) file.displayName = "file";
                file.fileExtension = lowerCasedExtension(url.native());
                if (file.fileExtension.empty()) file.fileExtension = lowerCasedExtension(resolved.native());
                file.resolvedURL = resolved;
                const auto size = std::filesystem::file_size(resolved, error);
                file.fileSize = error ? 0 : int64_t(size);
                return {file};
            }
        }
    }
    if (auto rtf = found(pasteboard_type::rtf, markupMinimumBytes))
        return {PasteboardReadStage::rtf{std::move(*rtf)}};
    if (failed) return unanswered;
    if (auto rtf = found(pasteboard_type::rtfAlternative, markupMinimumBytes))
        return {PasteboardReadStage::rtf{std::move(*rtf)}};
    if (failed) return unanswered;
    if (auto html = found(pasteboard_type::html, markupMinimumBytes))
        return {PasteboardReadStage::html{std::move(*html)}};
    if (failed) return unanswered;
    if (text.ok() && !text.bytes.empty())
        return {PasteboardReadStage::text{changeCount, std::move(text.bytes), text.size}};
    if (text.tooLarge()) return {PasteboardReadStage::text{changeCount, std::nullopt, text.size}};
    return {PasteboardReadStage::empty{changeCount}};
}

ClipboardPayload PasteboardClipboardService::readPayload(int64_t maxFileBytes, int64_t maxTextBytes,
                                                         bool includeData) {
    const auto stage = forReading(operationTimeout, [this, includeData, maxFileBytes, maxTextBytes] {
        return readStage(includeData, maxFileBytes, maxTextBytes);
    });
    if (!stage) {
        // A read that could not happen is not an empty clipboard.
        auto payload = emptyPayload(lastKnownChangeCount());
        payload.error = std::string(mainQueueTimeoutError);
        return payload;
    }
    return payloadOf(std::move(*stage), maxFileBytes, maxTextBytes, includeData);
}

ClipboardPayload PasteboardClipboardService::payloadOf(PasteboardReadStage stage, int64_t maxFileBytes,
                                                       int64_t maxTextBytes, bool includeData) {
    // Content above the limit is refused as a file is, whatever its kind.
    auto refused = [&](ClipboardPayload payload, int64_t byteCount) {
        payload.ok = false;
        payload.mimeType = octetStream;
        payload.byteCount = byteCount;
        payload.error = tooLargeText(maxFileBytes);
        return payload;
    };
    auto withBytes = [&](ClipboardPayload payload, PasteboardReadStage::gif& representation) {
        if (representation.tooLarge) return refused(std::move(payload), representation.byteCount);
        // The bytes move on: an image may be tens of megabytes.
        payload.data = std::move(representation.data);
        payload.byteCount = representation.byteCount;
        return payload;
    };
    return std::visit(
        overloaded{
            [&](PasteboardReadStage::gif& s) {
                return withBytes(namedPayload(ClipboardKind::image, s.changeCount, "image/gif", "gif",
                                              "mac-clipboard.gif"),
                                 s);
            },
            [&](PasteboardReadStage::png& s) {
                return withBytes(namedPayload(ClipboardKind::image, s.changeCount, "image/png", "png",
                                              "mac-clipboard.png"),
                                 s);
            },
            [&](PasteboardReadStage::tiff& s) {
                auto asPNG = namedPayload(ClipboardKind::image, s.changeCount, "image/png", "png",
                                          "mac-clipboard.png");
                if (s.tooLarge) return refused(std::move(asPNG), s.byteCount);
                if (!s.data) {
                    asPNG.byteCount = s.byteCount;
                    return asPNG;
                }
                if (auto png = uprightPNGData(*s.data)) {
                    asPNG.byteCount = int64_t(png->size());
                    asPNG.data = std::move(*png);
                    return asPNG;
                }
                return withBytes(namedPayload(ClipboardKind::image, s.changeCount, "image/tiff", "tif",
                                              "mac-clipboard.tif"),
                                 s);
            },
            [&](PasteboardReadStage::regularFile& s) {
                auto payload =
                    namedPayload(ClipboardKind::file, s.changeCount, mimeTypeForExtension(s.fileExtension),
                                 s.fileExtension, s.displayName);
                if (s.fileSize > maxFileBytes) return refused(std::move(payload), s.fileSize);
                if (!includeData) {
                    payload.byteCount = s.fileSize;
                    return payload;
                }
                FileReadResult contents = readWholeFile(s.resolvedURL, size_t(std::max<int64_t>(maxFileBytes, 0)));
                if (contents.failure == FileReadFailure::tooLarge) {
                    std::error_code error;
                    const auto size = std::filesystem::file_size(s.resolvedURL, error);
                    return refused(std::move(payload), std::max(maxFileBytes + 1, error ? 0 : int64_t(size)));
                }
                if (!contents) {
                    payload.ok = false;
                    payload.mimeType = octetStream;
                    payload.byteCount = 0;
                    payload.error = std::string(fileGoneError);
                    return payload;
                }
                payload.byteCount = int64_t(contents.data.size());
                payload.data = std::move(contents.data);
                return payload;
            },
            [&](PasteboardReadStage::rtf& s) {
                return withBytes(namedPayload(ClipboardKind::rtf, s.changeCount, "application/rtf", "rtf",
                                              "mac-clipboard.rtf"),
                                 s);
            },
            [&](PasteboardReadStage::html& s) {
                return withBytes(namedPayload(ClipboardKind::html, s.changeCount, "text/html", "html",
                                              "mac-clipboard.html"),
                                 s);
            },
            [&](PasteboardReadStage::text& s) {
                auto payload =
                    namedPayload(ClipboardKind::text, s.changeCount, plainText, "txt", "clipboard.txt");
                payload.byteCount = s.byteCount;
                if (s.value && payload.byteCount <= maxTextBytes) {
                    payload.text = std::move(s.value);
                    return payload;
                }
                // Longer text goes as a file named for it.
                payload.kind = ClipboardKind::file;
                if (payload.byteCount > maxFileBytes) return refused(std::move(payload), payload.byteCount);
                if (includeData) payload.data = std::move(s.value);
                return payload;
            },
            [&](PasteboardReadStage::empty& s) { return emptyPayload(s.changeCount); },
            [&](PasteboardReadStage::failed& s) {
                // Not an empty clipboard: the kind stays "empty" for the phone, with the error.
                auto payload = emptyPayload(s.changeCount);
                payload.error = std::string(clipboardTimeoutError);
                return payload;
            },
        },
        stage.value);
}

std::optional<ClipboardImageData> PasteboardClipboardService::readImageData(int64_t minBytes) {
    auto found = forReading(operationTimeout, [this, minBytes]() -> std::optional<ClipboardImageData> {
        const int64_t changeCount = pasteboard_->changeCount();
        if (auto png = pasteboard_->data(pasteboard_type::png, defaultMaxFileBytes);
            png && int64_t(png->size()) >= minBytes)
            return ClipboardImageData{std::move(*png), true, changeCount};
        if (auto tiff = pasteboard_->data(pasteboard_type::tiff, defaultMaxFileBytes);
            tiff && int64_t(tiff->size()) >= minBytes)
            return ClipboardImageData{std::move(*tiff), false, changeCount};
        return std::nullopt;
    });
    if (!found || !*found) return std::nullopt;
    noteChangeCount((*found)->changeCount);
    return std::move(*found);
}

}  // namespace tavlin
