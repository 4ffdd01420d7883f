#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "TavlinMac/services/app_behavior_profile.h"

namespace tavlin {

// What one discovery is cached under: the process, its window title and the user's language, since
// menus change with each.
struct MenuCacheKey {
    int32_t pid = 0;
    // A hash of the title exactly as given; stable within one run (nothing is persisted).
    uint64_t titleHash = 0;
    std::string locale;

    static MenuCacheKey make(int32_t pid, const std::string& windowTitle, std::string locale);

    bool operator==(const MenuCacheKey&) const = default;
};

struct MenuCacheKeyHash {
    std::size_t operator()(const MenuCacheKey& key) const;
};

// Menu capabilities by key, least recently used evicted beyond `capacity`. Not locked: the owner
// holds its own lock around every call.
class MenuLRUCache {
  public:
    static constexpr std::size_t capacity = 96;

    // A hit becomes the most recently used entry.
    std::optional<AppMenuCapabilities> get(const MenuCacheKey& key);
    void put(const MenuCacheKey& key, AppMenuCapabilities value);
    // Drops the entries of `pid` (keeping the others' order), or every entry when absent.
    void invalidate(std::optional<int32_t> pid);

    // Least recently used first.
    const std::vector<MenuCacheKey>& order() const { return order_; }
    std::size_t size() const { return entries_.size(); }

  private:
    void touch(const MenuCacheKey& key);

    std::unordered_map<MenuCacheKey, AppMenuCapabilities, MenuCacheKeyHash> entries_;
    std::vector<MenuCacheKey> order_;
};

}  // namespace tavlin
