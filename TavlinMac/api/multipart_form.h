#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// One part of a multipart/form-data body: its quoted file name ("file" when it has none) and its
// bytes, which stay inside the body the part was parsed from.
struct MultipartFilePart {
    std::string fileName;
    std::span<const uint8_t> data;
};

// The parts of a multipart body, in order, for the boundary named in the Content-Type value. No
// boundary, or no delimiter in the body: no parts. Parts without a file name and empty parts are
// listed too. The body is never copied.
std::vector<MultipartFilePart> parseMultipartFile(std::span<const uint8_t> body,
                                                  std::string_view contentType);

}  // namespace tavlin
