#include "kit/text_diff.h"

#include <algorithm>
#include <vector>

#include "kit/text_diff_unicode.h"

namespace tavlin::TextDiffEngine {

namespace {

using Clusters = std::vector<std::string_view>;

struct PrefixMatch {
    std::size_t aEnd = 0;  // bytes of `a` in the matched characters
    std::size_t bEnd = 0;
    bool bUsedUp = false;  // every character of `b` matched
};

// Walks both texts one character at a time while their characters are canonically equal. Needs no
// storage, so an edit at the end of a long text only ever stores the short tails.
PrefixMatch matchPrefix(std::string_view a, std::string_view b) {
    PrefixMatch match;
    GraphemeIterator ia(a);
    GraphemeIterator ib(b);
    GraphemeSpan sa;
    GraphemeSpan sb;
    while (true) {
        const bool hasA = ia.next(sa);
        if (!ib.next(sb)) {
            match.bUsedUp = true;
            return match;
        }
        if (!hasA || !canonicallyEqual(a.substr(sa.byteStart, sa.byteEnd - sa.byteStart),
                                       b.substr(sb.byteStart, sb.byteEnd - sb.byteStart))) {
            return match;
        }
        match.aEnd = sa.byteEnd;
        match.bEnd = sb.byteEnd;
    }
}

std::size_t commonSuffix(const Clusters& a, const Clusters& b) {
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t s = 0;
    while (s < limit && canonicallyEqual(a[a.size() - 1 - s], b[b.size() - 1 - s])) ++s;
    return s;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    GraphemeIterator it(text);
    for (GraphemeSpan s; it.next(s);) units = s.utf16End;
    return units;
}

std::size_t clampOffset(int64_t offset, std::size_t length) {
    if (offset <= 0) return 0;
    return std::min(static_cast<std::size_t>(offset), length);
}

}  // namespace

Edit diff(std::string_view oldText, std::string_view newText) {
    if (oldText == newText) return {};
    // Segmenting again from a character boundary gives the same characters as the whole text.
    const PrefixMatch prefix = matchPrefix(oldText, newText);
    const std::string_view oldTail = oldText.substr(prefix.aEnd);
    const std::string_view newTail = newText.substr(prefix.bEnd);
    const Clusters before = graphemeClusters(oldTail);
    const Clusters after = graphemeClusters(newTail);
    const std::size_t s = commonSuffix(before, after);

    Edit edit;
    edit.backspaces = static_cast<int64_t>(before.size() - s);
    if (s < after.size()) {
        const std::string_view last = after[after.size() - s - 1];
        const auto end = static_cast<std::size_t>(last.data() - newTail.data()) + last.size();
        edit.insertText.assign(newTail.substr(0, end));
    }
    return edit;
}

Edit diff(std::string_view oldText, std::string_view newText, std::string_view removing) {
    Edit edit = diff(oldText, newText);
    if (removing.empty()) return edit;
    std::string kept;
    kept.reserve(edit.insertText.size());
    std::string_view rest = edit.insertText;
    for (auto at = rest.find(removing); at != std::string_view::npos; at = rest.find(removing)) {
        kept.append(rest.substr(0, at));
        rest.remove_prefix(at + removing.size());
    }
    kept.append(rest);
    edit.insertText = std::move(kept);
    return edit;
}

SentinelEdit sentinelDiff(std::string_view oldText, std::string_view newText, std::string_view sentinel) {
    if (newText.empty()) {
        const PrefixMatch mark = matchPrefix(oldText, sentinel);
        const std::size_t count = characterCount(mark.bUsedUp ? oldText.substr(mark.aEnd) : oldText);
        return {std::max<int64_t>(static_cast<int64_t>(count), 1), {}, std::string(sentinel)};
    }
    const auto withSentinel = [&](std::string_view text) {
        if (matchPrefix(text, sentinel).bUsedUp) return std::string(text);
        std::string marked(sentinel);
        marked.append(text);
        return marked;
    };
    const std::string before = withSentinel(oldText);
    std::string after = withSentinel(newText);
    Edit edit = diff(before, after);
    return {edit.backspaces, std::move(edit.insertText), std::move(after)};
}

int64_t characterBoundary(std::string_view text, int64_t utf16Offset) {
    if (utf16Offset <= 0) return 0;
    const auto offset = static_cast<std::size_t>(utf16Offset);
    std::size_t boundary = 0;
    GraphemeIterator it(text);
    for (GraphemeSpan s; it.next(s) && s.utf16End <= offset;) boundary = s.utf16End;
    return static_cast<int64_t>(boundary);
}

int64_t characterDelta(std::string_view text, int64_t fromUTF16, int64_t toUTF16) {
    if (fromUTF16 == toUTF16) return 0;
    const std::size_t length = utf16Length(text);
    const std::size_t a = clampOffset(fromUTF16, length);
    const std::size_t b = clampOffset(toUTF16, length);
    if (a == b) return 0;
    const std::size_t low = std::min(a, b);
    const std::size_t high = std::max(a, b);
    // Characters that end after the boundary at or before `low` and no later than `high`.
    int64_t d = 0;
    GraphemeIterator it(text);
    for (GraphemeSpan s; it.next(s) && s.utf16End <= high;) {
        if (s.utf16End > low) ++d;
    }
    return b > a ? d : -d;
}

}  // namespace tavlin::TextDiffEngine
