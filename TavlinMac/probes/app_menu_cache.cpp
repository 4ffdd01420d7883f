#include "TavlinMac/probes/app_menu_cache.h"

#include <algorithm>
#include <functional>

namespace tavlin {

MenuCacheKey MenuCacheKey::make(int32_t pid, const std::string& windowTitle, std::string locale) {
    return {pid, static_cast<uint64_t>(std::hash<std::string>{}(windowTitle)), std::move(locale)};
}

std::size_t MenuCacheKeyHash::operator()(const MenuCacheKey& key) const {
    std::size_t seed = std::hash<int32_t>{}(key.pid);
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<uint64_t>{}(key.titleHash));
    combine(std::hash<std::string>{}(key.locale));
    return seed;
}

void MenuLRUCache::touch(const MenuCacheKey& key) {
    const auto it = std::ranges::find(order_, key);
    if (it != order_.end()) order_.erase(it);
    order_.push_back(key);
}

std::optional<AppMenuCapabilities> MenuLRUCache::get(const MenuCacheKey& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    touch(key);
    return it->second;
}

void MenuLRUCache::put(const MenuCacheKey& key, AppMenuCapabilities value) {
    entries_.insert_or_assign(key, std::move(value));
    touch(key);
    while (order_.size() > capacity) {
        entries_.erase(order_.front());
        order_.erase(order_.begin());
    }
}

void MenuLRUCache::invalidate(std::optional<int32_t> pid) {
    if (!pid) {
        entries_.clear();
        order_.clear();
        return;
    }
    std::erase_if(entries_, [&](const auto& entry) { return entry.first.pid == *pid; });
    std::erase_if(order_, [&](const MenuCacheKey& key) { return key.pid == *pid; });
}

}  // namespace tavlin
