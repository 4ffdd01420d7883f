#pragma once

namespace tavlin {

// The identifier every line of the program carries in the system log, so that
// `journalctl -t tavlin` finds them.
inline constexpr const char* syslogIdentifier = "tavlin";

}  // namespace tavlin
