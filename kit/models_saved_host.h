#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/host_platform.h"
#include "kit/json_date.h"
#include "kit/json_defaults.h"
#include "kit/json_model.h"

namespace tavlin {

// A host the phone has paired with, as the phone keeps it. Read leniently: only "id" and "host" are
// required. The legacy key "macName" is read for the name but never written.
struct SavedHost {
    std::string id;
    std::string name;
    std::optional<std::string> customAlias;
    std::string host;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    HostPlatform platform = HostPlatform::macOS;
    // Built without a list, a host gets HostCapability::defaults(platform), as when read without one.
    std::vector<std::string> capabilities;
    std::optional<std::string> certFingerprint;
    // Written in the date's own form (seconds since 2001), not in seconds since 1970.
    ReferenceDate lastConnected;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &SavedHost::id),
            field("name", &SavedHost::name).orKey("macName").orDefault([](const SavedHost&) {
                return std::string("Computer");
            }),
            field("customAlias", &SavedHost::customAlias),
            field("host", &SavedHost::host),
            field("tcpPort", &SavedHost::tcpPort).orDefault(currentTrackTCPPort<SavedHost>),
            field("udpPort", &SavedHost::udpPort).orDefault(currentTrackUDPPort<SavedHost>),
            field("platform", &SavedHost::platform).orDefault(always<HostPlatform::macOS>),
            field("capabilities", &SavedHost::capabilities).orDefault([](const SavedHost& h) {
                return HostCapability::defaults(h.platform);
            }),
            field("certFingerprint", &SavedHost::certFingerprint),
            field("lastConnected", &SavedHost::lastConnected).orDefault([](const SavedHost&) {
                return ReferenceDate::now();
            }),
        };
    }
    bool operator==(const SavedHost& other) const { return modelEqual(*this, other); }

    // The alias trimmed when it is not empty, otherwise the name.
    std::string displayName() const;
    // Assigning a display name sets `name`; the alias stays.
    void setDisplayName(std::string value) { name = std::move(value); }
    bool supports(std::string_view capability) const;
    // "http://" + urlHost(host) + ":" + tcpPort.
    std::string baseURL() const;
    // A host text made fit for a URL: IPv6 literals get brackets and their zone separator as "%25".
    static std::string urlHost(std::string_view host);
};

}  // namespace tavlin

template <>
struct std::hash<tavlin::SavedHost> : tavlin::JSONModelHash<tavlin::SavedHost> {};
