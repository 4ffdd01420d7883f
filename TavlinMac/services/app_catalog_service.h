#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// One installed application.
struct CatalogAppEntry {
    std::string name;                     // the name shown to the user
    std::string path;                     // where its description was found (not resolved)
    std::optional<std::string> bundleID;  // its identifier, absent when it has none

    bool operator==(const CatalogAppEntry&) const = default;
};

// The outcome of a launch: an error text when it failed.
struct AppLaunchResult {
    bool ok = false;
    std::optional<std::string> error;

    bool operator==(const AppLaunchResult&) const = default;
};

// Installed applications, their icons and launching, for the routes. The base class is the stand-in
// of a host without a catalogue: it lists nothing, draws nothing and launches nothing.
class AppCatalogService {
  public:
    virtual ~AppCatalogService() = default;

    // The installed applications, sorted by name.
    virtual std::vector<CatalogAppEntry> listApps() { return {}; }
    // The icon of an application, by identifier or else by name, as a square PNG of about `size`
    // pixels; absent when there is none.
    virtual std::optional<std::vector<uint8_t>> iconPNG(const std::string& bundleID, const std::string& name,
                                                        int size) {
        (void)bundleID, (void)name, (void)size;
        return std::nullopt;
    }
    // Starts the application an identifier names (an identifier, a name or a path), brought to the
    // front. Blocks until it has started or failed; call it off the network threads.
    virtual AppLaunchResult launchApp(const std::string& identifier) {
        (void)identifier;
        return {false, std::string("unavailable")};
    }
    // The identifier of the file manager (the application registered for folders), which takes a
    // set of pasted files in one go; absent when none is known.
    virtual std::optional<std::string> fileManagerID() { return std::nullopt; }
};

}  // namespace tavlin
