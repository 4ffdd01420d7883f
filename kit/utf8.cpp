#include "kit/utf8.h"

namespace tavlin {

namespace {

struct Sequence {
    std::size_t length;  // of the whole sequence when valid, else of its maximal invalid subpart
    bool valid;
};

// The UTF-8 sequence that starts at p[0], with n > 0 bytes available.
Sequence sequenceAt(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    if (c < 0x80) return {1, true};
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t k = 1;
    for (; k < len && k < n; ++k) {
        const bool continues = k == 1 ? (p[k] >= lo && p[k] <= hi) : (p[k] & 0xC0) == 0x80;
        if (!continues) return {k, false};
    }
    return {k, k == len};
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const Sequence s = sequenceAt(p + i, n - i);
        if (!s.valid) return false;
        i += s.length;
    }
    return true;
}

std::string validUTF8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const Sequence s = sequenceAt(p + i, n - i);
        if (s.valid) {
            out.append(bytes.substr(i, s.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += s.length;
    }
    return out;
}

}  // namespace tavlin
