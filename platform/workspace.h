#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlin {

// A running application as the workspace reports it.
struct RunningApplication {
    std::string identifier;  // the application identifier (a desktop-file id); empty when unknown
    std::string name;        // the name shown to the user; empty when unknown
    int32_t pid = 0;

    bool operator==(const RunningApplication&) const = default;
};

// The applications of the desktop session.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // Whether the front application can be found at all.
    virtual bool available() const = 0;

    // The application in front (owning the focused window); absent when there is none or it
    // cannot be read.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    // Launching applications.
    // Starts the application a desktop file describes, as the session would from its menu but
    // with no files; none when it started, else the error text.
    virtual std::optional<std::string> launchApplication(const std::filesystem::path& desktopFile) {
        (void)desktopFile;
        return std::string("launching applications is not available");
    }
};

}  // namespace tavlin
