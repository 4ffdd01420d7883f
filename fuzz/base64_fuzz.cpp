// Strict base64: a text decodes only in its one canonical spelling, so what decodes encodes back to
// the same text; any bytes encode to a text that decodes to them. Device secrets read through it.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_check.h"
#include "kit/base64.h"
#include "kit/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const std::string_view text = fuzz::asText(data, size);

    const auto decoded = base64Decode(text);
    if (decoded) {
        FUZZ_CHECK(base64Encode(*decoded) == text);
        FUZZ_CHECK(decoded->size() ==
                   text.size() / 4 * 3 - static_cast<size_t>(std::count(text.begin(), text.end(), '=')));
    }

    const std::span<const uint8_t> bytes(data, size);
    const std::string encoded = base64Encode(bytes);
    const auto back = base64Decode(encoded);
    FUZZ_CHECK(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));

    std::string url = base64urlEncode(bytes);
    std::string expectedURL = encoded;
    while (!expectedURL.empty() && expectedURL.back() == '=') expectedURL.pop_back();
    std::replace(expectedURL.begin(), expectedURL.end(), '+', '-');
    std::replace(expectedURL.begin(), expectedURL.end(), '/', '_');
    FUZZ_CHECK(url == expectedURL);

    // A secret is exactly 32 bytes of strict base64, and nothing else.
    try {
        const auto secret = CVCrypto::secretData(text);
        FUZZ_CHECK(decoded && *decoded == secret && secret.size() == 32);
    } catch (const CVCryptoError&) {
        FUZZ_CHECK(!decoded || decoded->size() != 32);
    }
    return 0;
}
