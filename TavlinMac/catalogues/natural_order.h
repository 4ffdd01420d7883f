#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tavlin {

// Names in the order a file browser shows them: by the locale's collation, letter case aside, runs of
// digits by their value ("file2" before "file10"). One object per thread.
class NaturalNameOrder {
  public:
    NaturalNameOrder();
    ~NaturalNameOrder();
    NaturalNameOrder(const NaturalNameOrder&) = delete;
    NaturalNameOrder& operator=(const NaturalNameOrder&) = delete;

    bool less(const std::string& a, const std::string& b) const;

  private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

// Sorts candidates newest first (larger modifiedAt), equal dates by name in natural order, stably.
// The collation runs only inside runs of equal dates.
template <typename Candidate>
void sortNewestFirst(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modifiedAt > b.modifiedAt; });
    NaturalNameOrder order;
    for (auto run = candidates.begin(); run != candidates.end();) {
        auto end = std::find_if(run, candidates.end(),
                                [&](const Candidate& c) { return c.modifiedAt != run->modifiedAt; });
        if (end - run > 1) {
            std::stable_sort(run, end, [&](const Candidate& a, const Candidate& b) { return order.less(a.name, b.name); });
        }
        run = end;
    }
}

}  // namespace tavlin
