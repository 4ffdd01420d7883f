#include "TavlinMac/catalogues/identifier_index.h"

#include <algorithm>

namespace tavlin {

namespace {
template <typename Order>
void eraseID(Order& order, const std::string& id) {
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
}
}  // namespace

void IdentifierIndex::registerIDs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return;
    state_.withLock([&](State& state) {
        for (const auto& [id, path] : pairs) {
            const bool known = state.pathByID.contains(id);
            state.pathByID[id] = path;
            if (known) eraseID(state.insertionOrder, id);
            state.insertionOrder.push_back(id);
        }
        while (state.insertionOrder.size() > capacity_) {
            state.pathByID.erase(state.insertionOrder.front());
            state.insertionOrder.pop_front();
        }
    });
}

std::optional<std::string> IdentifierIndex::lookup(const std::string& id) const {
    if (id.empty()) return std::nullopt;
    return state_.withLock([&](const State& state) -> std::optional<std::string> {
        const auto it = state.pathByID.find(id);
        if (it == state.pathByID.end()) return std::nullopt;
        return it->second;
    });
}

void IdentifierIndex::forget(const std::string& id) {
    state_.withLock([&](State& state) {
        state.pathByID.erase(id);
        eraseID(state.insertionOrder, id);
    });
}

size_t IdentifierIndex::size() const {
    return state_.withLock([](const State& state) { return state.pathByID.size(); });
}

}  // namespace tavlin
