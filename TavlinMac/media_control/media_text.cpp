#include "TavlinMac/media_control/media_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include <utf8proc.h>

#include "base/strings.h"
#include "kit/unicode_text.h"

namespace tavlin {

namespace {

using Scalars = std::vector<uint32_t>;

bool isDigit(uint32_t c) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

bool isWord(uint32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_PC:
            return true;
        default:
            return c == 0x200C || c == 0x200D;
    }
}

bool wordAt(const Scalars& s, size_t i) {
    return i < s.size() && isWord(s[i]);
}

// Whether position i (between s[i-1] and s[i]) is a word boundary.
bool boundaryAt(const Scalars& s, size_t i) {
    const bool before = i > 0 && isWord(s[i - 1]);
    return before != wordAt(s, i);
}

// How many digits start at i, at most `limit`.
size_t digitRun(const Scalars& s, size_t i, size_t limit = SIZE_MAX) {
    size_t n = 0;
    while (i + n < s.size() && n < limit && isDigit(s[i + n])) ++n;
    return n;
}

size_t spaceRun(const Scalars& s, size_t i) {
    size_t n = 0;
    while (i + n < s.size() && isUnicodeWhitespace(s[i + n])) ++n;
    return n;
}

// The digits as a number; digits of other scripts do not parse, and count 0.
double numberOf(const Scalars& s, size_t from, size_t to) {
    std::string ascii;
    for (size_t i = from; i < to; ++i) {
        if (s[i] > 0x7F) return 0;
        ascii.push_back(static_cast<char>(s[i]));
    }
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size()) return 0;
    return value;
}

bool textAt(const Scalars& s, size_t i, std::u32string_view word) {
    if (i + word.size() > s.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (s[i + k] != word[k]) return false;
    return true;
}

struct TimeStamp {
    double seconds;
    size_t end;
};

// "\b(\d{1,2}):(\d{2})(?::(\d{2}))?\b" anchored at i.
std::optional<TimeStamp> timeStampAt(const Scalars& s, size_t i) {
    if (!boundaryAt(s, i)) return std::nullopt;
    const size_t lead = digitRun(s, i, 2);
    for (size_t first = lead; first >= 1; --first) {
        size_t p = i + first;
        if (p >= s.size() || s[p] != ':' || digitRun(s, p + 1, 2) != 2) continue;
        const size_t secondStart = p + 1;
        p = secondStart + 2;
        // The optional third group is tried first, as a greedy engine does.
        if (p < s.size() && s[p] == ':' && digitRun(s, p + 1, 2) == 2 && boundaryAt(s, p + 3)) {
            const double h = numberOf(s, i, i + first), m = numberOf(s, secondStart, secondStart + 2);
            const double sec = numberOf(s, p + 1, p + 3);
            return TimeStamp{h * 3600 + m * 60 + sec, p + 3};
        }
        if (boundaryAt(s, p)) {
            return TimeStamp{numberOf(s, i, i + first) * 60 + numberOf(s, secondStart, secondStart + 2), p};
        }
    }
    return std::nullopt;
}

std::optional<double> timeProgress(const Scalars& s) {
    std::vector<double> stamps;
    for (size_t i = 0; i < s.size() && stamps.size() < 2;) {
        if (auto stamp = timeStampAt(s, i)) {
            stamps.push_back(stamp->seconds);
            i = std::max(stamp->end, i + 1);
        } else {
            ++i;
        }
    }
    if (stamps.size() < 2) return std::nullopt;
    const double elapsed = stamps[0], total = stamps[1];
    if (!(total > 0) || elapsed < 0 || elapsed > 1.05 * total) return std::nullopt;
    return std::clamp(elapsed / total, 0.0, 1.0);
}

// "(\d+(?:\.\d+)?)\s*(?:%|percent|百分比)", letter case ignored: the number of the first match.
std::optional<double> percentProgress(const Scalars& s) {
    auto suffixAt = [&](size_t p) {
        p += spaceRun(s, p);
        return textAt(s, p, U"%") || textAt(s, p, U"percent") || textAt(s, p, U"百分比");
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t whole = digitRun(s, i);
        if (whole == 0) continue;
        size_t end = i + whole;
        std::optional<size_t> matched;
        if (end < s.size() && s[end] == '.' && digitRun(s, end + 1) > 0 &&
            suffixAt(end + 1 + digitRun(s, end + 1))) {
            matched = end + 1 + digitRun(s, end + 1);
        } else if (suffixAt(end)) {
            matched = end;
        }
        if (!matched) continue;
        std::string ascii;
        for (size_t k = i; k < *matched; ++k) {
            if (s[k] > 0x7F) return std::nullopt;
            ascii.push_back(static_cast<char>(s[k]));
        }
        double v = 0;
        const auto [stop, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        if (error != std::errc() || stop != ascii.data() + ascii.size()) return std::nullopt;
        if (v < 0 || v > 100) return std::nullopt;
        return v / 100;
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> progressFromText(std::string_view text) {
    const std::string_view trimmed = trimmedText(text);
    if (trimmed.empty()) return std::nullopt;
    const Scalars scalars = unicodeScalars(trimmed);
    if (auto p = timeProgress(scalars)) return p;
    return percentProgress(unicodeScalars(lowercased(trimmed)));
}

bool hasEpisodeTag(std::string_view text) {
    const Scalars s = unicodeScalars(text);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != U'第') continue;
        size_t p = i + 1;
        p += spaceRun(s, p);
        const size_t digits = digitRun(s, p);
        if (digits == 0) continue;
        p += digits;
        p += spaceRun(s, p);
        if (p < s.size() && (s[p] == U'集' || s[p] == U'话' || s[p] == U'期')) return true;
    }
    return false;
}

bool hasSeasonEpisodeTag(std::string_view lowerText) {
    const Scalars s = unicodeScalars(lowerText);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 's' || !boundaryAt(s, i)) continue;
        const size_t season = digitRun(s, i + 1, 2);
        if (season == 0) continue;
        const size_t e = i + 1 + season;
        if (e >= s.size() || s[e] != 'e') continue;
        const size_t episode = digitRun(s, e + 1, 2);
        for (size_t n = episode; n >= 1; --n)
            if (boundaryAt(s, e + 1 + n)) return true;
    }
    return false;
}

}  // namespace tavlin
