#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/guarded.h"

namespace tavlin {

// A thumbnail request brought into its ranges.
struct ThumbnailRequest {
    int64_t maxPixel = 0;
    double quality = 0;
    int64_t qualityPercent = 0;  // quality × 100, halves away from zero
};
ThumbnailRequest clampThumbnailRequest(int64_t maxPixel, double quality, int64_t largestPixel,
                                       double defaultQuality);

// "id@maxPixel@percent@mtimeMicroseconds@size": a file that changes gets a new key.
std::string thumbnailCacheKey(const std::string& id, const ThumbnailRequest& request,
                              int64_t modifiedMicroseconds, int64_t size);

// JPEG thumbnails by key, bounded by count and by total bytes; the least recently used go first.
class ThumbnailCache {
  public:
    static constexpr size_t kCountLimit = 96;
    static constexpr size_t kCostLimit = 50'331'648;  // 48 MiB

    explicit ThumbnailCache(size_t countLimit = kCountLimit, size_t costLimit = kCostLimit)
        : countLimit_(countLimit), costLimit_(costLimit) {}

    std::optional<std::string> find(const std::string& key);
    void store(const std::string& key, std::string bytes);
    // The bytes under the key, else what make gives; a result that is not empty is stored. A
    // failure is never stored, so the next request tries again.
    std::optional<std::string> findOrMake(const std::string& key,
                                          const std::function<std::optional<std::string>()>& make);

  private:
    struct State {
        std::list<std::pair<std::string, std::string>> entries;  // most recent first
        std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> byKey;
        size_t cost = 0;
    };
    size_t countLimit_;
    size_t costLimit_;
    Guarded<State> state_;
};

}  // namespace tavlin
