#include "platform/x11/desktop_launcher.h"

#include "base/logger.h"
#include "platform/posix/desktop_exec.h"
#include "platform/processes.h"
#include "platform/x11/desktop_file_index.h"

namespace tavlin {

std::optional<std::string> launchDesktopFile(const std::filesystem::path& desktopFile) {
    const auto entry = DesktopFileIndex::read(desktopFile);
    if (!entry) return "not an application: " + desktopFile.filename().string();
    auto arguments = splitDesktopExec(entry->exec);
    if (!arguments) return "no valid command in " + desktopFile.filename().string();
    auto error = platform::launchDetached(std::move(*arguments), entry->workingDirectory);
    if (error) logFor("apps").error("launch failed: " + *error);
    return error;
}

}  // namespace tavlin
