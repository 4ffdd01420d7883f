// The request head parser: any bytes give a head or nothing, never more. A head that parses, written
// back as a request line and one line per header, parses to the same head, and the framing questions
// the engine asks of it have answers.
#include <string>

#include "TavlinMac/transport/http/http_request.h"
#include "base/strings.h"
#include "fuzz/fuzz_check.h"
#include "kit/utf8.h"

namespace tavlin {
namespace {

std::string written(const ParsedHTTPHead& head) {
    std::string out = head.method + " " + head.rawTarget + " " + head.version;
    for (const auto& [name, value] : head.headers) out += "\r\n" + name + ": " + value;
    return out;
}

void check(std::string_view bytes) {
    const auto head = parseHTTPHead(bytes);
    if (!head) return;
    FUZZ_CHECK(isValidUTF8(bytes));
    FUZZ_CHECK(!head->method.empty() && !head->rawTarget.empty() && !head->version.empty());
    FUZZ_CHECK(isValidUTF8(head->path));
    for (const auto& [name, value] : head->headers) {
        FUZZ_CHECK(asciiLowercased(name) == name);
        FUZZ_CHECK(name.find("\r\n") == std::string::npos && value.find("\r\n") == std::string::npos);
        FUZZ_CHECK(trimmedView(value, httpOptionalWhitespace) == value);
        FUZZ_CHECK(isValidUTF8(value));
    }
    for (const auto& [name, value] : head->queryItems) FUZZ_CHECK(isValidUTF8(name) && isValidUTF8(value));

    const auto length = contentLength(*head);
    FUZZ_CHECK(!length || *length >= 0);
    FUZZ_CHECK(!(length && hasInvalidContentLength(*head)) || head->hasConflictingFraming);
    FUZZ_CHECK(!(isChunked(*head) && hasUnsupportedTransferEncoding(*head)));
    (void)wantsKeepAlive(*head);
    (void)expects100Continue(*head);
    (void)contentTypeValue(*head);

    const auto again = parseHTTPHead(written(*head));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->method == head->method && again->rawTarget == head->rawTarget &&
               again->version == head->version);
    FUZZ_CHECK(again->path == head->path && again->queryItems == head->queryItems);
    FUZZ_CHECK(again->headers == head->headers);
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavlin::check(tavlin::fuzz::asText(data, size));
    return 0;
}
