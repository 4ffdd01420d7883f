#pragma once

#include <filesystem>

namespace tavlin::platform {

// The user's application data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();
// The machine-wide application data folder shared between users: /var/lib.
std::filesystem::path sharedApplicationSupportDirectory();
// The user's home folder: $HOME, else the password database.
std::filesystem::path homeDirectory();
// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else ~/.config.
std::filesystem::path configHomeDirectory();
// The user's well-known folders from the XDG user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs),
// falling back to the usual names in the home folder.
std::filesystem::path downloadsDirectory();
std::filesystem::path documentsDirectory();
std::filesystem::path picturesDirectory();
std::filesystem::path desktopDirectory();
// The temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();

}  // namespace tavlin::platform
