#pragma once

#include "TavlinMac/api/multipart_form.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

struct SharingContext;

// POST "/api/v2/upload" with a multipart body: every non-empty part is saved in the upload directory
// (mode 0600 in a 0700 folder) under its sanitized, unique name, written under a temporary name first,
// and copied to the clipboard in turn.
HTTPResponse handleUpload(const SharingContext& context, const HttpRouteRequest& request);

}  // namespace tavlin
