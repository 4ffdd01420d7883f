#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// The program and arguments of a desktop file's Exec value (already key-file unescaped), split by the
// desktop-entry quoting rules: arguments separated by spaces; inside double quotes, a backslash keeps
// the next of " ` $ \ literal. Field codes outside quotes are dropped (no files or URLs are ever passed):
// an argument that is only a field code disappears, "%%" becomes "%". Absent when the value is empty
// or its quoting is broken. Nothing here goes through a shell.
std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec);

}  // namespace tavlin
