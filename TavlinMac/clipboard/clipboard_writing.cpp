// Writing text, images and files. Each writer checks limits and prepares every representation on
// the caller's thread, then replaces the clipboard in one write on the GUI thread.
#include <array>

#include "TavlinMac/clipboard/clipboard_files.h"
#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "base/file_io.h"
#include "base/strings.h"

namespace tavlin {

namespace {

constexpr std::array<std::string_view, 4> packageDocumentExtensions = {"pages", "key", "numbers", "rtfd"};

std::string imageTooLarge(std::string_view what) {
    return std::string(what) + "太大（>" + std::to_string(ClipboardService::defaultMaxFileBytes / 1'048'576) +
           "MB）";
}

struct StillImage {
    std::optional<std::string> png;
    std::optional<std::string> tiff;
};

// The PNG is the bytes themselves when they already are an upright PNG, else a redrawn one; the TIFF
// companion is made from the PNG.
StillImage prepareStillImage(const std::string& bytes, bool ownBytesMayServe) {
    StillImage image;
    if (ownBytesMayServe && PasteboardClipboardService::isUprightPNG(bytes)) {
        image.png = bytes;
    } else {
        image.png = PasteboardClipboardService::uprightPNGData(bytes);
    }
    if (image.png && !image.png->empty()) image.tiff = PasteboardClipboardService::tiffData(*image.png);
    return image;
}

void addImage(PasteboardItem& item, const StillImage& image) {
    if (image.png && !image.png->empty()) item.push_back({std::string(pasteboard_type::png), *image.png});
    if (image.tiff && !image.tiff->empty()) item.push_back({std::string(pasteboard_type::tiff), *image.tiff});
}

// The URI list and the copied-files list that file managers paste.
void addFileReferences(PasteboardItem& item, const std::vector<std::filesystem::path>& paths) {
    item.push_back({std::string(pasteboard_type::uriList), uriListOf(paths)});
    item.push_back({std::string(pasteboard_type::copiedFiles), copiedFilesListOf(paths)});
}

PasteboardItem fileReferences(const std::vector<std::filesystem::path>& paths) {
    PasteboardItem item;
    addFileReferences(item, paths);
    return item;
}

}  // namespace

std::optional<bool> PasteboardClipboardService::writeItem(PasteboardItem item, double timeout) {
    return onMain(timeout, [this, item = std::move(item)] { return pasteboard_->write(item); });
}

bool PasteboardClipboardService::writeString(const std::string& text, double timeout) {
    return writeItem({{std::string(pasteboard_type::text), text}}, timeout).value_or(false);
}

bool PasteboardClipboardService::clear(double timeout) {
    const auto count = onMain(timeout, [this] {
        const int64_t count = pasteboard_->clear();
        noteChangeCount(count);
        return count;
    });
    return count.has_value();
}

ClipboardService::WriteResult PasteboardClipboardService::writeImageFile(const std::filesystem::path& url) {
    const auto path = standardizedFilePath(url);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status)) {
        if (!std::filesystem::is_regular_file(status)) return {false, "无法读取图片"};
        const auto size = std::filesystem::file_size(path, error);
        if (!error && int64_t(size) > defaultMaxFileBytes) return {false, imageTooLarge("图片文件")};
    }
    const FileReadResult bytes = readWholeFile(path, size_t(defaultMaxFileBytes));
    if (bytes.failure == FileReadFailure::tooLarge) return {false, imageTooLarge("图片文件")};
    // Decoding an unreadable file on the GUI thread would only fail there.
    if (!bytes) return {false, "无法读取图片"};

    return writeImageBytes(bytes.data, lowerCasedExtension(path.native()), path, "无法读取图片");
}

ClipboardService::WriteResult PasteboardClipboardService::writeImageData(const std::string& bytes) {
    if (int64_t(bytes.size()) > defaultMaxFileBytes) return {false, imageTooLarge("图片数据")};
    // Without an extension only the GIF signature makes a GIF.
    return writeImageBytes(bytes, "", std::nullopt, "无法解码图片");
}

ClipboardService::WriteResult PasteboardClipboardService::writeImageBytes(
    const std::string& bytes, std::string_view extension, const std::optional<std::filesystem::path>& file,
    std::string_view undecodable) {
    auto outcome = [](std::optional<bool> written, std::string_view refusal) -> WriteResult {
        if (!written) return {false, std::string(mainThreadBusyError)};
        if (!*written) return {false, std::string(refusal)};
        return {true, std::nullopt};
    };
    if (isAnimatedGIF(bytes, extension)) {
        PasteboardItem item{{std::string(pasteboard_type::gif), bytes}};
        if (file) addFileReferences(item, {*file});
        return outcome(writeItem(std::move(item)), "剪贴板拒绝写入动态图片");
    }
    if (exceedsPixelLimit(bytes)) return {false, "图片分辨率过大"};
    // A file's own bytes serve as the PNG only when its name says PNG.
    const auto image = prepareStillImage(bytes, !file || extension == "png");
    if (!image.png || image.png->empty()) return {false, std::string(undecodable)};
    PasteboardItem item;
    addImage(item, image);
    return outcome(writeItem(std::move(item)), "剪贴板拒绝写入图片");
}

bool PasteboardClipboardService::isPackageDocument(const std::filesystem::path& url) {
    const auto extension = lowerCasedExtension(url.native());
    if (std::ranges::find(packageDocumentExtensions, extension) == packageDocumentExtensions.end())
        return false;
    std::error_code error;
    return std::filesystem::is_directory(url, error) && !error;
}

std::vector<std::filesystem::path> PasteboardClipboardService::existingFileURLs(
    const std::vector<std::filesystem::path>& urls) {
    std::vector<std::filesystem::path> usable;
    for (const auto& url : urls) {
        const auto path = standardizedFilePath(url);
        if (path.empty()) continue;
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status)) continue;
        if (std::filesystem::is_directory(status) && !isPackageDocument(path)) continue;
        if (std::ranges::find(usable, path) != usable.end()) continue;
        usable.push_back(path);
    }
    return usable;
}

ClipboardService::WriteResult PasteboardClipboardService::writeFileReferences(
    const std::vector<std::filesystem::path>& urls) {
    const auto paths = existingFileURLs(urls);
    if (paths.empty()) return {false, "没有可写入的文件"};
    const auto written = writeItem(fileReferences(paths));
    if (!written) return {false, std::string(mainThreadBusyError)};
    if (!*written) return {false, "剪贴板拒绝写入文件引用"};
    return {true, std::nullopt};
}

ClipboardService::WriteResult PasteboardClipboardService::writeFileReference(
    const std::filesystem::path& url) {
    return writeFileReferences({url});
}

bool PasteboardClipboardService::writeFiles(const std::vector<std::filesystem::path>& urls) {
    const auto paths = existingFileURLs(urls);
    if (paths.empty()) return false;

    if (paths.size() > 1) {
        const auto written = onMain(operationTimeout, [this, paths] {
            if (!pasteboard_->write(fileReferences(paths))) return false;
            // Several files are one URI list: it must name each of them, and so must the copied-files list.
            const auto listed = pasteboard_->data(pasteboard_type::uriList, Pasteboard::fileListMaxBytes);
            if (!listed || fileURLsOfURIList(*listed).size() != paths.size()) return false;
            const auto copied = pasteboard_->data(pasteboard_type::copiedFiles, Pasteboard::fileListMaxBytes);
            return !copied || fileURLsOfURIList(*copied).size() == paths.size();
        });
        return written.value_or(false);
    }

    // One file goes as its image data too when it is an image within the limits; any problem with
    // the image only leaves the data out.
    const auto& path = paths.front();
    const auto extension = lowerCasedExtension(path.native());
    PasteboardItem item;
    if (const FileReadResult bytes = readWholeFile(path, size_t(defaultMaxFileBytes))) {
        if (isAnimatedGIF(bytes.data, extension)) {
            item.push_back({std::string(pasteboard_type::gif), bytes.data});
        } else if (!exceedsPixelLimit(bytes.data)) {
            auto image = prepareStillImage(bytes.data, extension == "png");
            if (!image.png || image.png->empty()) image.tiff = tiffData(bytes.data);
            addImage(item, image);
        }
    }
    addFileReferences(item, {path});
    const auto written = onMain(operationTimeout, [this, item = std::move(item), path] {
        if (pasteboard_->write(item)) return true;
        return item.size() > 2 && pasteboard_->write(fileReferences({path}));
    });
    return written.value_or(false);
}

ClipboardService::CopyResult PasteboardClipboardService::copyFileToPasteboard(
    const std::filesystem::path& url, const std::string& mimeType) {
    const auto kind = fileKind(url, mimeType);
    if (kind != "image") {
        const auto reference = writeFileReference(url);
        return {kind, reference.ok, reference.error};
    }
    if (writeFiles({url})) return {kind, true, std::nullopt};
    const auto image = writeImageFile(url);
    if (image.ok) return {kind, true, std::nullopt};
    const auto reference = writeFileReference(url);
    if (reference.ok) return {kind, true, std::nullopt};
    return {kind, false, image.error ? image.error : reference.error};
}

}  // namespace tavlin
