#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

struct SharingContext;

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

// POST "/api/v2/upload" with a multipart body: every non-empty part is saved in the upload directory
// (mode 0600 in a 0700 folder) under its sanitized, unique name, written under a temporary name first,
// and copied to the clipboard in turn.
HTTPResponse handleUpload(const SharingContext& context, const HttpRouteRequest& request);

}  // namespace tavlin
