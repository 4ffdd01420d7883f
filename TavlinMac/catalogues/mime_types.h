#pragma once

#include <string>
#include <string_view>

namespace tavlin {

// The MIME type of a document's extension: the fixed table first (letter case aside), then the
// image table, then the shared MIME database, else "application/octet-stream".
std::string documentMimeType(std::string_view extension);
// The MIME type of an image's extension, with the image table first.
std::string imageMimeType(std::string_view extension);
// The MIME database's type for a file name extension, or "application/octet-stream".
std::string mimeTypeFromDatabase(std::string_view extension);

}  // namespace tavlin
