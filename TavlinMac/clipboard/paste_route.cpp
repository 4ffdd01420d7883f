#include "TavlinMac/clipboard/paste_route.h"

#include <nlohmann/json.hpp>

#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/clipboard/file_delivery.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/inline_route_context.h"
#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/transport/http/upload_names.h"

namespace tavlin {

namespace {

// The body's file names; absent when the body does not name any.
std::optional<std::vector<std::string>> pastedFileNames(const HttpRouteRequest& request) {
    if (request.body.empty()) return std::nullopt;
    const nlohmann::json body = nlohmann::json::parse(bodyText(request.body), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    const auto files = body.find("files");
    if (files == body.end() || !files->is_array() || files->empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const nlohmann::json& name : *files) {
        if (!name.is_string()) return std::nullopt;
        names.push_back(name.get<std::string>());
    }
    return names;
}

}  // namespace

std::vector<std::filesystem::path> uploadedFileURLs(const std::filesystem::path& uploadDirectory,
                                                    const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> urls;
    for (const std::string& name : names) {
        if (auto url = uploadedFileURL(uploadDirectory, name)) urls.push_back(std::move(*url));
    }
    return urls;
}

HTTPResponse handlePaste(const InlineRouteContext& context, const HttpRouteRequest& request) {
    const std::optional<std::vector<std::string>> names = pastedFileNames(request);
    const std::vector<std::filesystem::path> urls =
        names ? uploadedFileURLs(context.uploadDirectory, *names) : std::vector<std::filesystem::path>{};
    if (urls.empty()) return pastedReply("pasted", context.engine->paste());
    const FileDeliveryWriters writers =
        fileCopyWriters(context.clipboardOrStandIn(), std::string(file_delivery::clipboardWriteFailed));
    const FileDeliveryOutcome outcome = deliverFiles(fileDeliverySteps(context), writers, urls, true);
    if (outcome.failure) return *outcome.failure;
    return pastedReply("pasted " + std::to_string(outcome.count), !outcome.pasteUnavailable);
}

RouteRows pasteRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor) {
    if (!context->engine) return {};
    return {routeRow(ApiRoute::paste, withContext(context, answering(handlePaste)), executor)};
}

}  // namespace tavlin
