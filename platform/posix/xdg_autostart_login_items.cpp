#include "platform/posix/xdg_autostart_login_items.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/file_io.h"
#include "base/logger.h"
#include "base/strings.h"
#include "platform/paths.h"

namespace tavlin {

namespace {

// A desktop session skips an entry that is hidden or switched off.
bool switchedOff(const std::filesystem::path& entry) {
    std::ifstream in(entry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        line = std::string(trimmedView(line));
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        const std::string_view key = trimmedView(std::string_view(line).substr(0, equals));
        const std::string_view value = trimmedView(std::string_view(line).substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

// The system's reason goes back to be shown; the step and the path are logged.
std::string failure(const std::string& what, const std::filesystem::path& path, const std::string& reason) {
    logFor("autostart").error(what + " " + Logger::redact(path.string()) + ": " + reason);
    return reason;
}

}  // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::filesystem::path configHome, std::string appID,
                                               std::filesystem::path program, std::string displayName)
    : entry_(configHome / "autostart" / (appID + ".desktop")),
      program_(std::move(program)),
      displayName_(std::move(displayName)) {}

std::shared_ptr<XdgAutostartLoginItems> XdgAutostartLoginItems::forCurrentUser(std::string appID,
                                                                               std::filesystem::path program,
                                                                               std::string displayName) {
    return std::make_shared<XdgAutostartLoginItems>(platform::configHomeDirectory(), std::move(appID),
                                                    std::move(program), std::move(displayName));
}

std::string XdgAutostartLoginItems::quotedExecArgument(const std::string& argument) {
    // Quoting first: the four characters a quoted argument escapes, and '%', which would start a
    // field code.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    // Then the escapes of every string value, which readers undo before they split the arguments.
    std::string escaped;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string XdgAutostartLoginItems::entryText() const {
    std::string name;
    for (char c : displayName_) name += (c == '\n' || c == '\r') ? ' ' : c;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name +
           "\n"
           "Exec=" +
           quotedExecArgument(program_.string()) +
           " --background\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

int XdgAutostartLoginItems::status() {
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry_, error)) return notRegistered;
    return switchedOff(entry_) ? notRegistered : enabled;
}

std::optional<std::string> XdgAutostartLoginItems::registerMainApp() {
    const auto directory = entry_.parent_path();
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return failure("cannot create", directory, error.message());

    // Written beside the entry and renamed over it, so a session never reads half an entry.
    if (const auto failed = writeFileAtomically(entry_, entryText(), 0644)) {
        if (failed->step == AtomicWriteFailure::Step::createTemporary)
            return failure("cannot write in", directory, std::strerror(failed->error));
        return failure("cannot write", entry_, std::strerror(failed->error));
    }
    return std::nullopt;
}

std::optional<std::string> XdgAutostartLoginItems::unregisterMainApp() {
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT)
        return failure("cannot remove", entry_, std::strerror(errno));
    return std::nullopt;
}

}  // namespace tavlin
