#include "TavlinMac/catalogues/catalogue_routes.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/api/loose_json.h"
#include "TavlinMac/api/query_numbers.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/clipboard/file_delivery.h"
#include "TavlinMac/probes/inline_route_context.h"
#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/services/mac_file_service.h"
#include "TavlinMac/services/mac_media_service.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/strings.h"
#include "kit/enum_support.h"
#include "kit/json_error.h"
#include "kit/models_media.h"

namespace tavlin {

namespace {

constexpr std::string_view imageGone = "图片不存在或已失效";
constexpr std::string_view bulkClipboardWriteFailed = "批量写入剪贴板失败";

// A word of the query compared in lower case; `fallback` when missing or unknown.
template <class E>
E queryWord(const HttpRouteRequest& request, std::string_view key, E fallback) {
    const std::optional<std::string_view> text = queryValue(request, key);
    if (!text) return fallback;
    return fromRaw<E>(asciiLowercased(*text)).value_or(fallback);
}

HTTPResponse imageReply(std::string bytes, std::string contentType, std::string cacheControl) {
    return {200,
            "OK",
            std::move(contentType),
            std::vector<uint8_t>(bytes.begin(), bytes.end()),
            {{"Cache-Control", std::move(cacheControl)}},
            false};
}

std::optional<std::vector<std::string>> nonEmpty(std::vector<std::string> list) {
    if (list.empty()) return std::nullopt;
    return list;
}

// The ids and the paste flag of a deliver body; absent when it names no list of ids.
template <class Model>
std::optional<std::pair<std::vector<std::string>, bool>> deliverRequest(const HttpRouteRequest& request) {
    try {
        Model typed = decodeJSON<Model>(bodyText(request.body));
        return std::pair{std::move(typed.ids), typed.paste};
    } catch (const JSONModelError&) {
    }
    // Older phones leave "paste" out or send it as a number: read the object member by member.
    const nlohmann::json body = nlohmann::json::parse(bodyText(request.body), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    const auto ids = body.find("ids");
    if (ids == body.end() || !ids->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const nlohmann::json& id : *ids) {
        if (!id.is_string()) return std::nullopt;
        list.push_back(id.get<std::string>());
    }
    return std::pair{std::move(list), looseWholeFlag(body, "paste", true)};
}

template <class Model, class Resolve>
HTTPResponse deliver(const InlineRouteContext& context, const HttpRouteRequest& request, Resolve resolve,
                     const FileDeliveryWriters& writers, std::string_view nothingFound) {
    const auto parsed = deliverRequest<Model>(request);
    if (!parsed) return errorReply(400, "bad json");
    const auto& [ids, paste] = *parsed;
    if (ids.empty()) return errorReply(400, "missing ids");
    const std::vector<std::filesystem::path> urls = resolve(ids);
    if (urls.empty()) return errorReply(404, std::string(nothingFound));
    context.notify(RemoteSensitiveActivityKind::fileAccess);
    const FileDeliveryOutcome outcome = deliverFiles(fileDeliverySteps(context), writers, urls, paste);
    if (outcome.failure) return *outcome.failure;
    if (!paste) return messageReply("copied:" + std::to_string(outcome.count));
    return pastedReply("pasted:" + std::to_string(outcome.count), !outcome.pasteUnavailable);
}

}  // namespace

HTTPResponse handleMacMediaList(const InlineRouteContext& context, const HttpRouteRequest& request) {
    context.notify(RemoteSensitiveActivityKind::fileAccess);
    const MacMediaFolder folder = queryWord(request, "folder", MacMediaFolder::all);
    const int64_t limit = clampedQueryInteger(request, "limit", 30, 1, 120);
    MacMediaService::ListResult listed = context.mediaOrStandIn()->list(folder, limit);
    MacMediaListResponse reply;
    reply.ok = true;
    reply.items = std::move(listed.items);
    reply.folder = rawValue(folder);
    reply.totalCount = listed.totalCount;
    reply.deniedFolders = nonEmpty(std::move(listed.deniedFolders));
    return jsonResponse(200, reply);
}

HTTPResponse handleMacMediaImage(const InlineRouteContext& context, const HttpRouteRequest& request) {
    const std::optional<std::string_view> id = queryValue(request, "id");
    if (!id) return errorReply(404, std::string(imageGone));
    const std::shared_ptr<MacMediaService> media = context.mediaOrStandIn();
    constexpr std::string_view cacheControl = "private, max-age=120";
    if (queryValue(request, "raw") == "1") {
        std::optional<MacMediaService::OriginalImage> original = media->originalImage(std::string(*id));
        if (!original || original->data.empty()) return errorReply(404, std::string(imageGone));
        return imageReply(std::move(original->data), std::move(original->mimeType),
                          std::string(cacheControl));
    }
    const int64_t width = clampedQueryInteger(request, "w", 1200, 120, 2800);
    const double quality = jpegQuality(queryValue(request, "q"), 0.82);
    std::optional<std::string> jpeg = media->thumbnailJPEG(std::string(*id), width, quality);
    if (!jpeg || jpeg->empty()) return errorReply(404, std::string(imageGone));
    return imageReply(std::move(*jpeg), "image/jpeg", std::string(cacheControl));
}

HTTPResponse handleMacMediaDeliver(const InlineRouteContext& context, const HttpRouteRequest& request) {
    const std::shared_ptr<ClipboardService> clipboard = context.clipboardOrStandIn();
    FileDeliveryWriters writers;
    writers.single = [clipboard](const std::filesystem::path& url) {
        return ClipboardService::WriteResult{clipboard->writeFiles({url}), std::nullopt};
    };
    writers.bulk = [clipboard](const std::vector<std::filesystem::path>& urls) {
        return ClipboardService::WriteResult{clipboard->writeFiles(urls), std::nullopt};
    };
    writers.singleFailure = file_delivery::clipboardWriteFailed;
    writers.bulkFailure = bulkClipboardWriteFailed;
    const std::shared_ptr<MacMediaService> media = context.mediaOrStandIn();
    return deliver<MacMediaDeliverRequest>(
        context, request, [media](const std::vector<std::string>& ids) { return media->resolveURLs(ids); },
        writers, "这台电脑上没有可用的图片");
}

HTTPResponse handleMacFilesList(const InlineRouteContext& context, const HttpRouteRequest& request) {
    context.notify(RemoteSensitiveActivityKind::fileAccess);
    const MacMediaFolder folder = queryWord(request, "folder", MacMediaFolder::all);
    std::optional<std::string> folderID;
    if (const auto given = queryValue(request, "folder_id")) {
        const std::string_view trimmed = trimmedText(*given);
        if (!trimmed.empty()) folderID = std::string(trimmed);
    }
    const MacFileCategory category = queryWord(request, "category", MacFileCategory::filesOnly);
    const int64_t limit = clampedQueryInteger(request, "limit", 30, 1, 150);
    MacFileService::ListResult listed = context.filesOrStandIn()->list(folder, folderID, category, limit);
    MacFilesListResponse reply;
    reply.ok = true;
    reply.items = std::move(listed.items);
    reply.folder = folderID ? *folderID : std::string(rawValue(folder));
    reply.category = rawValue(category);
    reply.totalCount = listed.totalCount;
    reply.deniedFolders = nonEmpty(std::move(listed.deniedFolders));
    return jsonResponse(200, reply);
}

HTTPResponse handleMacFilesFolders(const InlineRouteContext& context) {
    MacFoldersListResponse reply;
    reply.ok = true;
    reply.folders = context.filesOrStandIn()->folders();
    return jsonResponse(200, reply);
}

void handleMacFilesThumb(const InlineRouteContext& context, const HttpRouteRequest& request,
                         HttpResponder responder) {
    const std::optional<std::string_view> id = queryValue(request, "id");
    if (!id) {
        responder.respond(errorReply(404, "文件不存在或无缩略图"));
        return;
    }
    const int64_t width = clampedQueryInteger(request, "w", 960, 120, 1800);
    const double quality = jpegQuality(queryValue(request, "q"), 0.8);
    auto pending = std::make_shared<HttpResponder>(std::move(responder));
    context.filesOrStandIn()->thumbnail(
        std::string(*id), width, quality, [pending](std::optional<std::string> jpeg) {
            if (!jpeg || jpeg->empty()) {
                pending->respond(errorReply(404, "暂无缩略图"));
                return;
            }
            pending->respond(imageReply(std::move(*jpeg), "image/jpeg", "private, max-age=180"));
        });
}

HTTPResponse handleMacFilesDeliver(const InlineRouteContext& context, const HttpRouteRequest& request) {
    const FileDeliveryWriters writers =
        fileCopyWriters(context.clipboardOrStandIn(), std::string(bulkClipboardWriteFailed));
    const std::shared_ptr<MacFileService> files = context.filesOrStandIn();
    return deliver<MacFilesDeliverRequest>(
        context, request, [files](const std::vector<std::string>& ids) { return files->resolveURLs(ids); },
        writers, "这台电脑上没有可用的文件");
}

RouteRows catalogueRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor) {
    RouteRows rows;
    if (context->engine) {
        rows.push_back(routeRow(ApiRoute::macMediaDeliver,
                                withContext(context, answering(handleMacMediaDeliver)), executor));
        rows.push_back(routeRow(ApiRoute::macFilesDeliver,
                                withContext(context, answering(handleMacFilesDeliver)), executor));
    }
    rows.push_back(routeRow(ApiRoute::macMediaList, withContext(context, answering(handleMacMediaList)), executor));
    rows.push_back(routeRow(ApiRoute::macMediaImg, withContext(context, answering(handleMacMediaImage)), executor));
    rows.push_back(routeRow(ApiRoute::macFilesList, withContext(context, answering(handleMacFilesList)), executor));
    rows.push_back(
        routeRow(ApiRoute::macFilesFolders, withContext(context, answering(handleMacFilesFolders)), executor));
    rows.push_back(routeRow(ApiRoute::macFilesThumb, withContext<InlineRouteContext>(context, handleMacFilesThumb),
                            executor));
    return rows;
}

}  // namespace tavlin
