#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/identifier_index.h"
#include "TavlinMac/catalogues/natural_order.h"

namespace tavlin {

// The page a listing returns: the candidates newest first, the first `limit` (brought into 1...150)
// made into items by makeItem(candidate, identifier), and their identifiers recorded in the index.
// Identifiers are computed for the returned items only.
template <typename Item, typename Candidate, typename MakeItem>
std::vector<Item> newestPage(std::vector<Candidate>& candidates, int64_t limit, IdentifierIndex& index,
                             MakeItem makeItem) {
    const size_t count = std::min(candidates.size(), static_cast<size_t>(std::clamp<int64_t>(limit, 1, 150)));
    sortNewestFirst(candidates, count);
    std::vector<Item> items;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < count; ++i) {
        std::string id = catalogueIdentifier(candidates[i].canonicalPath);
        items.push_back(makeItem(candidates[i], id));
        pairs.emplace_back(std::move(id), std::move(candidates[i].canonicalPath));
    }
    index.registerIDs(pairs);
    return items;
}

}  // namespace tavlin
