#include "TavlinMac/api/multipart_form.h"

#include <cstring>
#include <optional>

#include "base/strings.h"
#include "kit/utf8.h"

namespace tavlin {

namespace {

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

std::string_view textOf(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The boundary parameter: after "boundary=" (any letter case) up to the next ";", with spaces and
// double quotes trimmed at both ends.
std::string boundaryOf(std::string_view contentType) {
    constexpr std::string_view key = "boundary=";
    const size_t at = asciiLowercased(contentType).find(key);
    if (at == std::string::npos) return {};
    std::string_view value = contentType.substr(at + key.size());
    return std::string(trimmedView(value.substr(0, value.find(';')), " \""));
}

// The quoted filename of a part's header block; "file" without one. A block that is not UTF-8
// counts as empty.
std::string fileNameOf(std::span<const uint8_t> headerBlock) {
    const std::string_view headers = textOf(headerBlock);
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
    if (textOf(segment).starts_with("--")) return std::nullopt;
    if (textOf(segment).starts_with(kCRLF)) segment = segment.subspan(kCRLF.size());
    if (textOf(segment).ends_with(kCRLF)) segment = segment.first(segment.size() - kCRLF.size());
    const size_t headerEnd = find(segment, bytesOf(kHeaderEnd));
    if (headerEnd == std::string_view::npos) return std::nullopt;
    return MultipartFilePart{fileNameOf(segment.first(headerEnd)),
                             segment.subspan(headerEnd + kHeaderEnd.size())};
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

}  // namespace tavlin
