#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "TavlinMac/api/route_executors.h"
#include "TavlinMac/api/route_table.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

struct SharingContext;

// The clipboard routes: reading it, filling it with text, or with shots, uploads and catalogue
// images at once.

inline constexpr int64_t kClipboardMaxFileBytes = 104'857'600;
inline constexpr int64_t kClipboardMaxTextBytes = 200'000;
inline constexpr size_t kClipboardPreviewCharacters = 200;

// The first `count` user-perceived characters of the text.
std::string textPreview(std::string_view text, size_t count = kClipboardPreviewCharacters);

// GET "/api/v2/clip": what the clipboard holds, without its bytes.
HTTPResponse handleClipboardMetadata(const SharingContext& context);
// GET "/api/v2/clip/get": text as JSON, anything else as a download of its bytes.
HTTPResponse handleClipboardGet(const SharingContext& context);
// POST "/api/v2/clip/batch": shots, uploaded files and catalogue images onto the clipboard together,
// pasted when asked. Blocks during the pause and the paste keystroke.
HTTPResponse handleClipboardBatch(const SharingContext& context, const HttpRouteRequest& request);
// GET or POST "/api/v2/copy": text onto the clipboard; the empty text clears it.
HTTPResponse handleClipboardText(const SharingContext& context, const HttpRouteRequest& request);

// The rows of the clipboard, clipboard-get, batch, copy and upload routes. The context has its
// clipboard and capture services (or their stand-ins). Reading the clipboard and copying text onto it
// run one at a time behind the clipboard's gate; the batch, whose pause and keystroke hold only its
// own request, and the upload run on the pool.
RouteRows clipboardRouteRows(std::shared_ptr<const SharingContext> context, const RouteWork& work);

}  // namespace tavlin
