#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tavlin {

// Names in the order a file browser shows them: by the locale's collation, letter case aside, runs of
// digits by their value ("file2" before "file10"). One object per thread.
class NaturalNameOrder {
  public:
    // `localeName` ("de_DE", "zh_CN") fixes the locale; empty: the system's. The "C" locale, which
    // collates by code point, takes English order instead.
    explicit NaturalNameOrder(const std::string& localeName = {});
    ~NaturalNameOrder();
    NaturalNameOrder(const NaturalNameOrder&) = delete;
    NaturalNameOrder& operator=(const NaturalNameOrder&) = delete;

    bool less(const std::string& a, const std::string& b) const;

  private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

// Puts the first `count` candidates in their final places: newest first (larger modifiedAt), equal
// dates by name in natural order, equal both in their scan order. The rest follow in no particular
// order. The collation, the costly part, runs only inside runs of equal dates that reach into the
// first `count`.
template <typename Candidate>
void sortNewestFirst(std::vector<Candidate>& candidates, size_t count) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modifiedAt > b.modifiedAt; });
    count = std::min(count, candidates.size());
    NaturalNameOrder order;
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < candidates.size() && candidates[end].modifiedAt == candidates[start].modifiedAt) ++end;
        if (end - start > 1) {
            auto first = candidates.begin() + static_cast<std::ptrdiff_t>(start);
            auto last = candidates.begin() + static_cast<std::ptrdiff_t>(end);
            // Scan order breaks the remaining ties, so that a partial sort stays stable.
            std::vector<size_t> rank(end - start);
            for (size_t i = 0; i < rank.size(); ++i) rank[i] = i;
            std::vector<Candidate> run(std::make_move_iterator(first), std::make_move_iterator(last));
            const auto before = [&](size_t a, size_t b) {
                if (order.less(run[a].name, run[b].name)) return true;
                if (order.less(run[b].name, run[a].name)) return false;
                return a < b;
            };
            const size_t needed = std::min(end, count) - start;
            std::partial_sort(rank.begin(), rank.begin() + static_cast<std::ptrdiff_t>(needed), rank.end(),
                              before);
            for (size_t i = 0; i < rank.size(); ++i)
                *(first + static_cast<std::ptrdiff_t>(i)) = std::move(run[rank[i]]);
        }
        start = end;
    }
}

}  // namespace tavlin
