#include "TavlinMac/catalogues/mime_types.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <unordered_map>

#include "base/strings.h"
#include "kit/image_extensions.h"

namespace tavlin {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

// The image table's type, else the MIME database's.
std::string imageOrDatabaseType(std::string_view extension) {
    const std::string_view known = imageExtensionMimeType(asciiLowercased(extension));
    return known.empty() ? mimeTypeFromDatabase(extension) : std::string(known);
}

}  // namespace

std::string mimeTypeFromDatabase(std::string_view extension) {
    if (extension.empty()) return std::string(kOctetStream);
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(
        "x." + QString::fromUtf8(extension.data(), extension.size()), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || type.name().isEmpty()) return std::string(kOctetStream);
    return type.name().toStdString();
}

std::string documentMimeType(std::string_view extension) {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"pdf", "application/pdf"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"key", "application/vnd.apple.keynote"},
        {"keynote", "application/vnd.apple.keynote"},
        {"pages", "application/vnd.apple.pages"},
        {"numbers", "application/vnd.apple.numbers"},
        {"txt", "text/plain; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"},
        {"markdown", "text/markdown; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"json", "application/json"},
        {"zip", "application/zip"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"wav", "audio/wav"},
    };
    const auto it = table.find(asciiLowercased(extension));
    if (it != table.end()) return std::string(it->second);
    return imageOrDatabaseType(extension);
}

std::string imageMimeType(std::string_view extension) {
    return imageOrDatabaseType(extension);
}

}  // namespace tavlin
