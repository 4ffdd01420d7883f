#include "kit/text_diff.h"

#include <algorithm>
#include <vector>

#include "kit/text_diff_unicode.h"

namespace tavlin::TextDiffEngine {

namespace {

using Clusters = std::vector<std::string_view>;

std::size_t commonPrefix(const Clusters& a, const Clusters& b, std::size_t limit) {
    std::size_t p = 0;
    while (p < limit && canonicallyEqual(a[p], b[p])) ++p;
    return p;
}

std::size_t commonSuffix(const Clusters& a, const Clusters& b, std::size_t limit) {
    std::size_t s = 0;
    while (s < limit && canonicallyEqual(a[a.size() - 1 - s], b[b.size() - 1 - s])) ++s;
    return s;
}

bool startsWith(const Clusters& text, const Clusters& prefix) {
    if (prefix.size() > text.size()) return false;
    return commonPrefix(text, prefix, prefix.size()) == prefix.size();
}

// Largest grapheme boundary at or before `offset`, as an index into `boundaries`.
std::size_t boundaryIndexAtOrBefore(const std::vector<std::size_t>& boundaries, std::size_t offset) {
    const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
    return static_cast<std::size_t>(it - boundaries.begin()) - 1;  // boundaries[0] is 0
}

std::vector<std::size_t> utf16Boundaries(std::string_view text) {
    const auto spans = graphemeSpans(text);
    std::vector<std::size_t> boundaries;
    boundaries.reserve(spans.size() + 1);
    boundaries.push_back(0);
    for (const auto& s : spans) boundaries.push_back(s.utf16End);
    return boundaries;
}

std::size_t clampOffset(int64_t offset, std::size_t length) {
    if (offset <= 0) return 0;
    return std::min(static_cast<std::size_t>(offset), length);
}

}  // namespace

Edit diff(std::string_view oldText, std::string_view newText) {
    if (oldText == newText) return {};
    const Clusters before = graphemeClusters(oldText);
    const Clusters after = graphemeClusters(newText);
    const std::size_t m = before.size();
    const std::size_t n = after.size();
    const std::size_t k = std::min(m, n);
    const std::size_t p = commonPrefix(before, after, k);
    const std::size_t s = commonSuffix(before, after, k - p);

    Edit edit;
    edit.backspaces = static_cast<int64_t>(m - p - s);
    if (p < n - s) {
        const auto start = static_cast<std::size_t>(after[p].data() - newText.data());
        const auto end =
            static_cast<std::size_t>(after[n - s - 1].data() - newText.data()) + after[n - s - 1].size();
        edit.insertText.assign(newText.substr(start, end - start));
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
    const Clusters mark = graphemeClusters(sentinel);
    if (newText.empty()) {
        const Clusters before = graphemeClusters(oldText);
        const std::size_t count = startsWith(before, mark) ? before.size() - mark.size() : before.size();
        return {std::max<int64_t>(static_cast<int64_t>(count), 1), {}, std::string(sentinel)};
    }
    const auto withSentinel = [&](std::string_view text) {
        if (startsWith(graphemeClusters(text), mark)) return std::string(text);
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
    const auto boundaries = utf16Boundaries(text);
    const std::size_t offset = clampOffset(utf16Offset, boundaries.back());
    return static_cast<int64_t>(boundaries[boundaryIndexAtOrBefore(boundaries, offset)]);
}

int64_t characterDelta(std::string_view text, int64_t fromUTF16, int64_t toUTF16) {
    if (fromUTF16 == toUTF16) return 0;
    const auto boundaries = utf16Boundaries(text);
    const std::size_t length = boundaries.back();
    const std::size_t a = clampOffset(fromUTF16, length);
    const std::size_t b = clampOffset(toUTF16, length);
    if (a == b) return 0;
    const std::size_t lo = boundaryIndexAtOrBefore(boundaries, std::min(a, b));
    const std::size_t hi = boundaryIndexAtOrBefore(boundaries, std::max(a, b));
    if (lo >= hi) return 0;
    const auto d = static_cast<int64_t>(hi - lo);
    return b > a ? d : -d;
}

}  // namespace tavlin::TextDiffEngine
