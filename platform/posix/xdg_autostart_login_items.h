#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/login_items.h"

namespace tavlin {

// Login items as an XDG autostart entry: "<config>/autostart/<app id>.desktop" starts the program
// with "--background". The entry is the only state: present (and not hidden) means enabled, so only
// the statuses 0 and 1 occur.
class XdgAutostartLoginItems final : public LoginItems {
  public:
    XdgAutostartLoginItems(std::filesystem::path configHome, std::string appID, std::filesystem::path program,
                           std::string displayName);
    // For the current user: $XDG_CONFIG_HOME or ~/.config.
    static std::shared_ptr<XdgAutostartLoginItems> forCurrentUser(std::string appID,
                                                                  std::filesystem::path program,
                                                                  std::string displayName);

    int status() override;
    std::optional<std::string> registerMainApp() override;
    std::optional<std::string> unregisterMainApp() override;

    const std::filesystem::path& entryPath() const { return entry_; }
    // The entry's text for this program.
    std::string entryText() const;
    // One argument of an Exec line, quoted, with the escapes of a desktop entry's string value.
    static std::string quotedExecArgument(const std::string& argument);

  private:
    std::filesystem::path entry_;
    std::filesystem::path program_;
    std::string displayName_;
};

}  // namespace tavlin
