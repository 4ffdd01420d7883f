#include "TavlinMac/catalogues/thumbnail_cache.h"

#include <algorithm>
#include <cmath>

namespace tavlin {

ThumbnailRequest clampThumbnailRequest(int64_t maxPixel, double quality, int64_t largestPixel,
                                       double defaultQuality) {
    ThumbnailRequest request;
    request.maxPixel = std::clamp<int64_t>(maxPixel, 120, largestPixel);
    request.quality = std::clamp(std::isfinite(quality) ? quality : defaultQuality, 0.3, 0.96);
    request.qualityPercent = std::llround(request.quality * 100);
    return request;
}

std::string thumbnailCacheKey(const std::string& id, const ThumbnailRequest& request,
                              int64_t modifiedMicroseconds, int64_t size) {
    return id + "@" + std::to_string(request.maxPixel) + "@" + std::to_string(request.qualityPercent) + "@" +
           std::to_string(modifiedMicroseconds) + "@" + std::to_string(size);
}

std::optional<std::string> ThumbnailCache::find(const std::string& key) {
    return state_.withLock([&](State& state) -> std::optional<std::string> {
        const auto it = state.byKey.find(key);
        if (it == state.byKey.end()) return std::nullopt;
        state.entries.splice(state.entries.begin(), state.entries, it->second);
        return it->second->second;
    });
}

std::optional<std::string> ThumbnailCache::findOrMake(
    const std::string& key, const std::function<std::optional<std::string>()>& make) {
    if (std::optional<std::string> cached = find(key)) return cached;
    std::optional<std::string> bytes = make();
    if (!bytes || bytes->empty()) return std::nullopt;
    store(key, *bytes);
    return bytes;
}

void ThumbnailCache::store(const std::string& key, std::string bytes) {
    if (bytes.size() > costLimit_) return;
    state_.withLock([&](State& state) {
        if (const auto it = state.byKey.find(key); it != state.byKey.end()) {
            state.cost -= it->second->second.size();
            state.entries.erase(it->second);
            state.byKey.erase(it);
        }
        state.cost += bytes.size();
        state.entries.emplace_front(key, std::move(bytes));
        state.byKey[key] = state.entries.begin();
        while (state.entries.size() > countLimit_ || state.cost > costLimit_) {
            state.cost -= state.entries.back().second.size();
            state.byKey.erase(state.entries.back().first);
            state.entries.pop_back();
        }
    });
}

}  // namespace tavlin
