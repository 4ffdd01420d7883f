#pragma once

// avahi-browse as mdns tests use it, inside the network namespace of scripts/test-env.sh.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// The daemon probes a name for about a second; leave room for a busy machine.
inline constexpr std::chrono::seconds avahiBrowsePatience{20};

struct BrowsedService {
    std::string name;
    uint16_t port = 0;
    std::vector<std::string> txt;  // as avahi-browse prints them: last item first
};

// The resolved services of a type ("_tavlin._tcp"), as avahi-browse -rpt finds them now.
std::vector<BrowsedService> browse(const std::string& type);
std::optional<BrowsedService> browseFor(const std::string& type, const std::string& name);
// Browses until the condition holds for the service (or its absence), up to avahiBrowsePatience.
std::optional<BrowsedService> browseUntil(
    const std::string& type, const std::string& name,
    const std::function<bool(const std::optional<BrowsedService>&)>& done);

}  // namespace tavlin
