#include "TavlinMac/api/multipart_upload.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/http/incoming_file.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/transport/server/services/clipboard_service.h"
#include "base/logger.h"
#include "kit/json_text.h"
#include "kit/models_clipboard.h"
#include "kit/utf8.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("upload");
    return logger;
}

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kFileNameMarker = "filename=\"";

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Where `needle` first occurs in `haystack`, or npos.
size_t find(std::span<const uint8_t> haystack, std::span<const uint8_t> needle) {
    if (haystack.size() < needle.size() || needle.empty()) return std::string_view::npos;
    const void* at = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return at == nullptr ? std::string_view::npos
                         : static_cast<size_t>(static_cast<const uint8_t*>(at) - haystack.data());
}

bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool endsWith(std::span<const uint8_t> bytes, std::string_view suffix) {
    return bytes.size() >= suffix.size() &&
           std::memcmp(bytes.data() + bytes.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// The boundary parameter: after "boundary=" (any letter case) up to the next ";", with spaces and
// double quotes trimmed at both ends.
std::string boundaryOf(std::string_view contentType) {
    constexpr std::string_view key = "boundary=";
    const size_t at = asciiLowercased(contentType).find(key);
    if (at == std::string::npos) return {};
    std::string_view value = contentType.substr(at + key.size());
    value = value.substr(0, value.find(';'));
    const auto trimmed = [](char c) { return c == ' ' || c == '"'; };
    while (!value.empty() && trimmed(value.front())) value.remove_prefix(1);
    while (!value.empty() && trimmed(value.back())) value.remove_suffix(1);
    return std::string(value);
}

// The quoted filename of a part's header block; "file" without one. A block that is not UTF-8
// counts as empty.
std::string fileNameOf(std::span<const uint8_t> headerBlock) {
    const std::string_view headers(reinterpret_cast<const char*>(headerBlock.data()), headerBlock.size());
    if (!isValidUTF8(headers)) return "file";
    const size_t start = headers.find(kFileNameMarker);
    if (start == std::string_view::npos) return "file";
    const size_t nameStart = start + kFileNameMarker.size();
    const size_t end = headers.find('"', nameStart);
    if (end == std::string_view::npos) return "file";
    return std::string(headers.substr(nameStart, end - nameStart));
}

// One segment between two delimiters as a part; nothing for the closing segment and for segments
// without a header block.
std::optional<MultipartFilePart> partOf(std::span<const uint8_t> segment) {
    if (startsWith(segment, "--")) return std::nullopt;
    if (startsWith(segment, kCRLF)) segment = segment.subspan(kCRLF.size());
    if (endsWith(segment, kCRLF)) segment = segment.first(segment.size() - kCRLF.size());
    const size_t headerEnd = find(segment, bytesOf(kHeaderEnd));
    if (headerEnd == std::string_view::npos) return std::nullopt;
    return MultipartFilePart{fileNameOf(segment.first(headerEnd)),
                             segment.subspan(headerEnd + kHeaderEnd.size())};
}

// Saves one part under its unique name; the name it got, or nothing when it could not be written
// (the temporary file is gone then).
std::optional<std::string> savePart(const std::filesystem::path& directory, const MultipartFilePart& part) {
    std::optional<IncomingFile> file = IncomingFile::create(directory);
    if (!file) return std::nullopt;
    if (auto error = file->write(part.data)) {
        log().error("cannot write an uploaded part: " + *error);
        return std::nullopt;
    }
    if (auto error = file->sync()) {
        log().error("cannot write an uploaded part: " + *error);
        return std::nullopt;
    }
    std::optional<std::string> name = file->moveToUniqueName(directory, sanitizedFileName(part.fileName));
    file->closeFile();
    return name;
}

HTTPResponse uploadFailure(std::string error) {
    UploadResponse body;
    body.error = std::move(error);
    return jsonResponse(400, body);
}

}  // namespace

std::vector<MultipartFilePart> parseMultipartFile(std::span<const uint8_t> body,
                                                  std::string_view contentType) {
    const std::string boundary = boundaryOf(contentType);
    if (boundary.empty()) return {};
    const std::string delimiter = "--" + boundary;
    const std::span<const uint8_t> needle = bytesOf(delimiter);

    std::vector<MultipartFilePart> parts;
    size_t previous = find(body, needle);
    if (previous == std::string_view::npos) return parts;
    while (true) {
        const size_t segmentStart = previous + needle.size();
        const size_t next = find(body.subspan(segmentStart), needle);
        if (next == std::string_view::npos) break;
        if (auto part = partOf(body.subspan(segmentStart, next))) parts.push_back(std::move(*part));
        previous = segmentStart + next;
    }
    return parts;
}

HTTPResponse handleUpload(const SharingContext& context, const HttpRouteRequest& request) {
    const std::vector<MultipartFilePart> parts =
        parseMultipartFile(request.body, contentTypeValue(request.head));
    if (parts.empty()) return uploadFailure("没有收到文件");

    const std::filesystem::path& directory = context.uploadDirectory;
    createPrivateDirectoryTree(directory);
    ::chmod(directory.c_str(), 0700);

    UploadResponse reply;
    for (const MultipartFilePart& part : parts) {
        if (part.data.empty()) continue;
        const std::optional<std::string> name = savePart(directory, part);
        if (!name) continue;
        const ClipboardService::CopyResult copy =
            context.clipboard->copyFileToPasteboard(directory / *name, "");
        reply.files.push_back(
            UploadedFileInfo{*name, static_cast<int64_t>(part.data.size()), copy.kind, copy.ok});
        reply.copiedToClipboard = copy.ok;
        reply.clipboardError = copy.error;
    }
    if (reply.files.empty()) return uploadFailure("文件为空");

    if (context.notifySensitiveActivity)
        context.notifySensitiveActivity(RemoteSensitiveActivityKind::fileUpload);
    reply.ok = true;
    reply.directory = directory.string();
    return jsonResponse(200, reply);
}

}  // namespace tavlin
