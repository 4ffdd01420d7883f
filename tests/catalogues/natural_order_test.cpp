// The order of a listing's page: newest first, ties by natural name order, then scan order, exact for
// the first `count` even when a run of equal dates straddles that boundary.
#include "TavlinMac/catalogues/natural_order.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

struct Entry {
    std::string name;
    double modifiedAt;
    int scanned;
};

TEST(SortNewestFirst, ThePageIsExactWhateverTheBoundary) {
    const std::vector<Entry> scanned = {
        {"file10", 5, 0}, {"b", 9, 1}, {"file2", 5, 2}, {"File1", 5, 3}, {"same", 5, 4},
        {"same", 5, 5},   {"a", 1, 6}, {"file3", 5, 7}, {"Z", 9, 8},
    };
    const std::vector<std::string> expected = {"b",      "Z",    "File1", "file2", "file3",
                                               "file10", "same", "same",  "a"};
    for (size_t count = 1; count <= scanned.size(); ++count) {
        auto entries = scanned;
        sortNewestFirst(entries, count);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(entries[i].name, expected[i]) << "count " << count << " at " << i;
        if (count >= 8) {
            EXPECT_LT(entries[6].scanned, entries[7].scanned);  // equal in both: scan order
        }
    }
}

}  // namespace
}  // namespace tavlin
