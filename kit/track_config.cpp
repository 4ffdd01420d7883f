#include "kit/track_config.h"

#include <mutex>

#include "base/strings.h"

namespace tavlin {

namespace {

struct TrackBox {
    std::mutex mutex;
    std::optional<TLTrackConfig> override_;
    TLTrackConfig::BundleIdentifierProvider provider;
};

TrackBox& box() {
    static TrackBox instance;
    return instance;
}

}  // namespace

const TLTrackConfig& TLTrackConfig::release() {
    static const TLTrackConfig value{
        Track::release,
        "Tavlin",
        "塔林触控板",
        "com.oxenfold.tavlin",
        "com.oxenfold.tavlin.mac",
        19801,
        19802,
        "_tavlin._tcp",
        "_tavlin-udp._udp",
        "tavlin",
        "com.oxenfold.tavlin.device",
    };
    return value;
}

const TLTrackConfig& TLTrackConfig::dev() {
    static const TLTrackConfig value{
        Track::dev,
        "Tavlin Dev",
        "塔林 Dev",
        "com.oxenfold.tavlin.dev",
        "com.oxenfold.tavlin.mac.dev",
        19811,
        19812,
        "_tavlin-dev._tcp",
        "_tavlin-dev-udp._udp",
        "tavlin-dev",
        "com.oxenfold.tavlin.dev.device",
    };
    return value;
}

TLTrackConfig TLTrackConfig::inferFromBundleIdentifier(const std::optional<std::string>& identifier) {
    if (!identifier) return release();
    const std::string lower = asciiLowercased(*identifier);
    if (lower.ends_with(".dev") || lower.find("tavlin.dev") != std::string::npos ||
        lower.find("tavlin.mac.dev") != std::string::npos) {
        return dev();
    }
    return release();
}

TLTrackConfig TLTrackConfig::current() {
    std::optional<TLTrackConfig> override_;
    BundleIdentifierProvider provider;
    {
        std::lock_guard lock(box().mutex);
        override_ = box().override_;
        if (!override_) provider = box().provider;
    }
    if (override_) return *override_;
    return inferFromBundleIdentifier(provider ? provider() : std::nullopt);
}

void TLTrackConfig::setCurrent(const TLTrackConfig& config) {
    std::lock_guard lock(box().mutex);
    box().override_ = config;
}

void TLTrackConfig::clearOverride() {
    std::lock_guard lock(box().mutex);
    box().override_.reset();
}

void TLTrackConfig::setBundleIdentifierProvider(BundleIdentifierProvider provider) {
    std::lock_guard lock(box().mutex);
    box().provider = std::move(provider);
}

std::string_view rawValue(TLTrackConfig::Track track) {
    return track == TLTrackConfig::Track::dev ? "dev" : "release";
}

std::optional<TLTrackConfig::Track> trackFromRaw(std::string_view raw) {
    if (raw == "release") return TLTrackConfig::Track::release;
    if (raw == "dev") return TLTrackConfig::Track::dev;
    return std::nullopt;
}

}  // namespace tavlin
