#pragma once

#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/api/route_table.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

struct InlineRouteContext;

// The names that have a stored upload (uploadedFileURL of upload_names.h), in order.
std::vector<std::filesystem::path> uploadedFileURLs(const std::filesystem::path& uploadDirectory,
                                                    const std::vector<std::string>& names);

// POST or GET paste: {"files": [names]} pastes those uploads into the front application and answers
// "pasted N" with the files pasted; any other body, or names without uploads, press command-V for
// what the clipboard holds and answer "pasted". Holds the calling thread for the pauses.
HTTPResponse handlePaste(const InlineRouteContext& context, const HttpRouteRequest& request);

// Its row when there is an engine, run on `executor`: its pauses hold only its own request.
RouteRows pasteRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor);

}  // namespace tavlin
