// The one-representation copy of the user's clipboard that a screenshot through the clipboard takes
// before it replaces it, and its restore when nothing changed the clipboard since.
#include "TavlinMac/clipboard/clipboard_files.h"
#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"

namespace tavlin {

namespace {

// What a snapshot writes back, made ready on the caller's thread.
struct PreparedRestore {
    PasteboardItem item;
};

bool existingNonFolder(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::optional<PreparedRestore> prepareRestore(const LightweightPasteboardSnapshot& snapshot) {
    PreparedRestore prepared;
    auto& item = prepared.item;
    if (const auto* text = std::get_if<LightweightPasteboardSnapshot::text>(&snapshot.value)) {
        item.push_back({std::string(pasteboard_type::text), text->value});
    } else if (const auto* files = std::get_if<LightweightPasteboardSnapshot::fileURLs>(&snapshot.value)) {
        const auto usable = PasteboardClipboardService::existingFileURLs(files->urls);
        if (usable.empty()) return std::nullopt;
        item.push_back({std::string(pasteboard_type::uriList), uriListOf(usable)});
        item.push_back({std::string(pasteboard_type::copiedFiles), copiedFilesListOf(usable)});
    } else if (const auto* gif = std::get_if<LightweightPasteboardSnapshot::gif>(&snapshot.value)) {
        if (gif->data.empty()) return std::nullopt;
        item.push_back({std::string(pasteboard_type::gif), gif->data});
        // A file that has gone is left out; the image comes back without it.
        if (gif->fileURL) {
            const auto path = standardizedFilePath(*gif->fileURL);
            if (!path.empty() && existingNonFolder(path)) {
                item.push_back({std::string(pasteboard_type::uriList), uriListOf({path})});
                item.push_back({std::string(pasteboard_type::copiedFiles), copiedFilesListOf({path})});
            }
        }
    } else if (const auto* image = std::get_if<LightweightPasteboardSnapshot::image>(&snapshot.value)) {
        const bool hasPNG = image->png && !image->png->empty();
        const bool hasTIFF = image->tiff && !image->tiff->empty();
        if (hasPNG) {
            item.push_back({std::string(pasteboard_type::png), *image->png});
            if (hasTIFF) {
                item.push_back({std::string(pasteboard_type::tiff), *image->tiff});
            } else if (auto tiff = PasteboardClipboardService::tiffData(*image->png)) {
                item.push_back({std::string(pasteboard_type::tiff), std::move(*tiff)});
            }
        } else if (hasTIFF) {
            item.push_back({std::string(pasteboard_type::tiff), *image->tiff});
        } else {
            return std::nullopt;
        }
    }
    return prepared;
}

}  // namespace

std::optional<LightweightPasteboardSnapshot> PasteboardClipboardService::readLightweightSnapshot() {
    using Snapshot = LightweightPasteboardSnapshot;
    // An image above the snapshot's limit is not copied at all, and leaves nothing to restore.
    auto image = [&](std::string_view type) { return pasteboard_->read(type, snapshotMaxImageBytes); };
    if (auto gif = image(pasteboard_type::gif); gif.tooLarge() || (gif.ok() && !gif.bytes.empty())) {
        if (gif.tooLarge()) return std::nullopt;
        const auto urls = pasteboard_->fileURLs();
        std::optional<std::filesystem::path> url;
        if (!urls.empty()) url = urls.front();
        return Snapshot{Snapshot::gif{std::move(gif.bytes), url}};
    }
    if (auto png = image(pasteboard_type::png); png.tooLarge() || (png.ok() && !png.bytes.empty())) {
        if (png.tooLarge()) return std::nullopt;
        return Snapshot{Snapshot::image{std::move(png.bytes), std::nullopt}};
    }
    auto text = pasteboard_->read(pasteboard_type::text, defaultMaxTextBytes);
    const bool hasText = text.tooLarge() || (text.ok() && !text.bytes.empty());
    if (!hasText) {
        if (auto tiff = image(pasteboard_type::tiff); tiff.tooLarge() || (tiff.ok() && !tiff.bytes.empty())) {
            if (tiff.tooLarge()) return std::nullopt;
            return Snapshot{Snapshot::image{std::nullopt, std::move(tiff.bytes)}};
        }
    }
    if (auto urls = pasteboard_->fileURLs(); !urls.empty() && urls.size() <= snapshotMaxFiles) {
        return Snapshot{Snapshot::fileURLs{std::move(urls)}};
    }
    if (text.ok() && !text.bytes.empty()) return Snapshot{Snapshot::text{std::move(text.bytes)}};
    return std::nullopt;
}

std::optional<LightweightPasteboardSnapshot> PasteboardClipboardService::captureUserClipboardSnapshot() {
    return forReading(operationTimeout, [this] { return readLightweightSnapshot(); }).value_or(std::nullopt);
}

bool PasteboardClipboardService::restoreSnapshot(const std::optional<LightweightPasteboardSnapshot>& snapshot,
                                                 int64_t expectedChangeCount) {
    if (!snapshot) return false;
    auto prepared = prepareRestore(*snapshot);
    if (!prepared) return false;
    const auto restored =
        onMain(operationTimeout, [this, item = std::move(prepared->item), expectedChangeCount] {
            // Anything copied since the caller last looked wins over the restore.
            if (pasteboard_->changeCount() != expectedChangeCount) return false;
            return pasteboard_->write(item);
        });
    return restored.value_or(false);
}

}  // namespace tavlin
