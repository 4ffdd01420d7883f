#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// The build track of a process: product identity and network constants.
struct TLTrackConfig {
    enum class Track : uint8_t { release, dev };

    Track track = Track::release;
    std::string displayNameEn;
    std::string displayNameZh;
    std::string iosBundleID;
    std::string macBundleID;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    std::string bonjourTCPService;
    std::string bonjourUDPService;
    std::string pairingURIScheme;
    std::string keychainService;

    bool operator==(const TLTrackConfig&) const = default;

    bool isDev() const { return track == Track::dev; }

    static const TLTrackConfig& release();
    static const TLTrackConfig& dev();

    // The override if one was installed, otherwise the track inferred from the application identity.
    static TLTrackConfig current();
    static void setCurrent(const TLTrackConfig& config);
    static void clearOverride();

    // Infers the track from an application identity (none gives release).
    static TLTrackConfig inferFromBundleIdentifier(const std::optional<std::string>& identifier);

    // Where the application identity comes from; the platform layer installs its reader here.
    // Without a provider the process has no identity.
    using BundleIdentifierProvider = std::function<std::optional<std::string>()>;
    static void setBundleIdentifierProvider(BundleIdentifierProvider provider);
};

std::string_view rawValue(TLTrackConfig::Track track);
std::optional<TLTrackConfig::Track> trackFromRaw(std::string_view raw);

}  // namespace tavlin
