// Downloads, deliveries and thumbnails of the document catalogue: every file is opened once, below
// its root and without following links, and only that descriptor is read or handed on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "TavlinMac/catalogues/catalogue_images.h"
#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/mac_file_catalogue.h"
#include "TavlinMac/catalogues/mime_types.h"
#include "TavlinMac/catalogues/package_archive.h"
#include "base/strings.h"
#include "kit/image_extensions.h"

namespace tavlin {

namespace {

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::vector<std::filesystem::path> MacFileCatalogue::resolveURLs(const std::vector<std::string>& ids) {
    return lookup_.resolve(ids);
}

MacFileService::StreamRawFileResult MacFileCatalogue::openRawStream(const std::string& id, int64_t maxBytes) {
    const int64_t limit = std::min(maxBytes, kMaxRawBytes);
    std::optional<CatalogueLookup::Opened> opened = lookup_.open(id);
    if (!opened) return {StreamRawFileResult::notFound{}};
    const std::string name = lastComponent(opened->path);
    if (!opened->isPackage()) {
        const int64_t size = opened->info.st_size;
        if (size > limit) return {StreamRawFileResult::tooLarge{limit}};
        if (size < 1) return {StreamRawFileResult::notFound{}};
        return {StreamRawFileResult::file{opened->path, size, documentMimeType(lowerCasedExtension(name)), name,
                                          std::nullopt, std::move(opened->descriptor)}};
    }

    std::optional<RawStaging::StagedFile> staged = staging_.create("zip");
    if (!staged) return {StreamRawFileResult::notFound{}};
    const int out = staged->descriptor.get();
    const ArchiveOutcome outcome =
        zipPackage(opened->descriptor.get(), name, opened->info.st_dev, limit,
                   [out](const char* data, size_t length) { return writeAll(out, data, length); });
    struct stat info {};
    if (outcome == ArchiveOutcome::ok && ::fstat(out, &info) == 0 && info.st_size > 0 &&
        ::lseek(out, 0, SEEK_SET) == 0) {
        return {StreamRawFileResult::file{staged->path, info.st_size, "application/zip", name + ".zip",
                                          staged->path, std::move(staged->descriptor)}};
    }
    // Only a copy that failed is removed here; a handed-over one is the receiver's to remove.
    ::unlink(staged->path.c_str());
    if (outcome == ArchiveOutcome::tooLarge) return {StreamRawFileResult::tooLarge{limit}};
    return {StreamRawFileResult::notFound{}};
}

void MacFileCatalogue::thumbnail(const std::string& id, int64_t maxPixel, double quality,
                                 std::function<void(std::optional<std::string>)> completion) {
    thumbnailWorkers_.submit([this, id, maxPixel, quality] { return thumbnailNow(id, maxPixel, quality); },
                             std::move(completion));
}

std::optional<std::string> MacFileCatalogue::thumbnailNow(const std::string& id, int64_t maxPixel,
                                                          double quality) {
    const ThumbnailRequest request = clampThumbnailRequest(maxPixel, quality, 1800, 0.8);
    std::optional<CatalogueLookup::Opened> opened = lookup_.open(id);
    if (!opened) return std::nullopt;
    const std::string key =
        thumbnailCacheKey(id, request, modificationMicroseconds(opened->info), opened->info.st_size);
    return thumbnailCache_.findOrMake(key, [&] {
        // A picture is decoded here; any other document only takes what the desktop already rendered.
        if (!opened->isPackage() && isDisplayableImageExtension(lowerCasedExtension(opened->path))) {
            return imageThumbnailJPEG(opened->descriptor.get(), request);
        }
        return cachedDocumentThumbnailJPEG(opened->path, opened->info.st_mtim.tv_sec, request);
    });
}

}  // namespace tavlin
