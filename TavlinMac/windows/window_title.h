#pragma once

#include <string>
#include <string_view>

namespace tavlin {

// A window title as the phone shows it: one line, without the application's own name as a suffix,
// at most 72 characters (a document name keeps its extension by keeping its end).
std::string cleanWindowTitle(std::string_view raw, std::string_view appName);

// Whether the text ends in the extension of a document kind people switch between.
bool isDocumentName(std::string_view text);

}  // namespace tavlin
