// The multipart parser of uploads. For any body and boundary, every part lies inside the body, after
// the one before it and without the delimiter in it, there is at most one part fewer than
// delimiters, and every name is UTF-8 without a quote. A body built from parts, with a preamble and
// an epilogue that hold no delimiter, reads back as exactly those names and bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/api/multipart_form.h"
#include "fuzz/fuzz_check.h"
#include "kit/utf8.h"

namespace tavlin {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

std::string textOf(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Where `needle` occurs in `text`, overlapping occurrences included.
std::vector<size_t> occurrences(std::string_view text, std::string_view needle) {
    std::vector<size_t> at;
    for (size_t i = text.find(needle); i != std::string_view::npos; i = text.find(needle, i + 1))
        at.push_back(i);
    return at;
}

// A boundary as the Content-Type value names it: the parser trims spaces and quotes and stops at ";".
std::string plainBoundary(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '"' || c == ';'; });
    return text;
}

std::string contentTypeFor(const std::string& boundary, uint8_t form) {
    switch (form % 3) {
        case 0:
            return "multipart/form-data; boundary=" + boundary;
        case 1:
            return "multipart/form-data; BOUNDARY=\"" + boundary + "\"; charset=utf-8";
        default:
            return "Multipart/Form-Data; Boundary= " + boundary + " ;x=1";
    }
}

void checkAnyBody(std::string_view body, std::string_view contentType, const std::string* boundary) {
    const auto* begin = reinterpret_cast<const uint8_t*>(body.data());
    const std::vector<MultipartFilePart> parts = parseMultipartFile({begin, body.size()}, contentType);
    const uint8_t* previousEnd = begin;
    for (const MultipartFilePart& part : parts) {
        FUZZ_CHECK(part.data.data() >= previousEnd);
        FUZZ_CHECK(part.data.data() + part.data.size() <= begin + body.size());
        previousEnd = part.data.data() + part.data.size();
        FUZZ_CHECK(isValidUTF8(part.fileName));
        FUZZ_CHECK(part.fileName.find('"') == std::string::npos);
    }
    if (boundary == nullptr) return;
    const std::string delimiter = "--" + *boundary;
    for (const MultipartFilePart& part : parts) {
        FUZZ_CHECK(textOf(part.data).find(delimiter) == std::string::npos);
    }
    const size_t delimiters = occurrences(body, delimiter).size();
    FUZZ_CHECK(parts.size() + 1 <= std::max<size_t>(delimiters, 1));
}

// A file name for a Content-Disposition line: no quote, no line break.
std::string headerSafe(std::string text) {
    std::erase_if(text, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
    return text;
}

void checkBuiltBody(FuzzedDataProvider& in) {
    std::string boundary = plainBoundary(in.ConsumeRandomLengthString(70));
    if (boundary.empty()) boundary = "B";
    const std::string delimiter = "--" + boundary;
    const std::string contentType = contentTypeFor(boundary, in.ConsumeIntegral<uint8_t>());

    std::string body = in.ConsumeRandomLengthString(64);  // the preamble
    std::vector<size_t> placed;
    Parts expected;
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        std::string headers = "Content-Disposition: form-data; name=\"file\"";
        std::string name = "file";
        if (in.ConsumeBool()) {
            const std::string given = headerSafe(in.ConsumeRandomLengthString(40));
            headers += "; filename=\"" + given + "\"";
            name = given;
        }
        headers += "\r\nContent-Type: application/octet-stream";
        if (!isValidUTF8(headers)) name = "file";
        const std::string data = in.ConsumeRandomLengthString(512);
        placed.push_back(body.size());
        body += delimiter + "\r\n" + headers + "\r\n\r\n" + data + "\r\n";
        expected.emplace_back(name, data);
    }
    placed.push_back(body.size());
    body += delimiter + "--\r\n" + in.ConsumeRemainingBytesAsString();
    // A delimiter the parts or their surroundings happen to hold makes another body.
    if (occurrences(body, delimiter) != placed) return;

    const auto* begin = reinterpret_cast<const uint8_t*>(body.data());
    Parts read;
    for (const MultipartFilePart& part : parseMultipartFile({begin, body.size()}, contentType)) {
        read.emplace_back(part.fileName, textOf(part.data));
    }
    FUZZ_CHECK(read == expected);
    checkAnyBody(body, contentType, &boundary);
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            checkBuiltBody(in);
            break;
        case 1: {
            // A boundary as the phone names it, and any body.
            const std::string boundary = plainBoundary(in.ConsumeRandomLengthString(70));
            const std::string contentType = contentTypeFor(boundary, in.ConsumeIntegral<uint8_t>());
            const std::string body = in.ConsumeRemainingBytesAsString();
            checkAnyBody(body, contentType, boundary.empty() ? nullptr : &boundary);
            break;
        }
        default: {
            // Any Content-Type value and any body.
            const std::string contentType = in.ConsumeRandomLengthString(128);
            const std::string body = in.ConsumeRemainingBytesAsString();
            checkAnyBody(body, contentType, nullptr);
            break;
        }
    }
    return 0;
}
