#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/enum_support.h"
#include "kit/json_model.h"

namespace tavlin {

// What the clipboard holds; the raw value also travels in the "X-Clip-Kind" header.
enum class ClipboardKind : uint8_t { empty, text, image, rtf, html, file };

template <>
struct EnumInfo<ClipboardKind> {
    static constexpr std::array all = {ClipboardKind::empty, ClipboardKind::text, ClipboardKind::image,
                                       ClipboardKind::rtf,   ClipboardKind::html, ClipboardKind::file};
    static constexpr std::array<std::string_view, 6> raw = {"empty", "text", "image", "rtf", "html", "file"};
};

struct ClipboardMetadata {
    bool ok = false;
    ClipboardKind kind = ClipboardKind::empty;
    int64_t changeCount = 0;
    std::optional<std::string> mimeType;
    std::optional<std::string> fileName;
    int64_t byteCount = 0;
    std::optional<std::string> textPreview;
    std::optional<std::string> text;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &ClipboardMetadata::ok),
            field("kind", &ClipboardMetadata::kind),
            field("change_count", &ClipboardMetadata::changeCount),
            field("mime_type", &ClipboardMetadata::mimeType),
            field("file_name", &ClipboardMetadata::fileName),
            field("bytes", &ClipboardMetadata::byteCount),
            field("text_preview", &ClipboardMetadata::textPreview),
            field("text", &ClipboardMetadata::text),
            field("error", &ClipboardMetadata::error),
        };
    }
    bool operator==(const ClipboardMetadata& other) const { return modelEqual(*this, other); }
};

// One file stored by an upload.
struct UploadedFileInfo {
    std::string name;
    int64_t byteCount = 0;
    // Kind word set by the upload handler.
    std::string kind;
    bool copiedToClipboard = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("name", &UploadedFileInfo::name),
            field("bytes", &UploadedFileInfo::byteCount),
            field("kind", &UploadedFileInfo::kind),
            field("clip", &UploadedFileInfo::copiedToClipboard),
        };
    }
    bool operator==(const UploadedFileInfo& other) const { return modelEqual(*this, other); }
};

struct UploadResponse {
    bool ok = false;
    std::vector<UploadedFileInfo> files;
    std::optional<std::string> directory;
    bool copiedToClipboard = false;
    std::optional<std::string> clipboardError;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &UploadResponse::ok),
            field("files", &UploadResponse::files),
            field("dir", &UploadResponse::directory),
            field("clip", &UploadResponse::copiedToClipboard),
            field("clip_error", &UploadResponse::clipboardError),
            field("error", &UploadResponse::error),
        };
    }
    bool operator==(const UploadResponse& other) const { return modelEqual(*this, other); }
};

}  // namespace tavlin
