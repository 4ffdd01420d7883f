#include "TavlinMac/clipboard/clipboard_routes.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/api/loose_json.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/clipboard/multipart_upload.h"
#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/services/mac_media_service.h"
#include "TavlinMac/services/screen_capture_service.h"
#include "TavlinMac/transport/http/http_raw_download.h"
#include "TavlinMac/transport/http/upload_names.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/clock.h"
#include "base/strings.h"
#include "kit/crypto.h"
#include "kit/models_clipboard.h"
#include "kit/models_pairing.h"
#include "kit/text_diff_unicode.h"
#include "kit/utf8.h"

namespace tavlin {

namespace {

// Long enough for the front application to see the new clipboard before the paste keystroke.
constexpr double kPastePause = 0.035;
constexpr double kClipboardWriteTimeout = 4.0;

ClipboardPayload readClipboard(const SharingContext& context, bool includeData) {
    return context.clipboard->readPayload(kClipboardMaxFileBytes, kClipboardMaxTextBytes, includeData);
}

std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The plain ASCII name of a download: the shared fallback, without the spaces, dots and
// underscores it leaves at either end, so a name of other scripts keeps its readable extension.
std::string asciiDownloadName(const std::string& safeName) {
    const std::string fallback = asciiFallbackFileName(safeName);
    const std::string_view trimmed = trimmedView(fallback, " ._");
    return trimmed.empty() ? fallback : std::string(trimmed);
}

HTTPResponse downloadReply(const ClipboardPayload& payload) {
    const std::string name =
        payload.fileName.empty() ? "mac-clipboard." + payload.fileExtension : payload.fileName;
    const std::string safeName = sanitizedFileName(name);
    const std::string asciiName = asciiDownloadName(safeName);
    const std::string encodedName = CVCrypto::percentEncode(safeName);
    HTTPResponse response;
    response.statusCode = 200;
    response.statusText = "OK";
    response.contentType = payload.mimeType;
    response.body.assign(payload.data->begin(), payload.data->end());
    response.extraHeaders = {
        {"Content-Disposition",
         "attachment; filename=\"" + asciiName + "\"; filename*=UTF-8''" + encodedName},
        {"X-File-Name-UTF8", encodedName},
        {"X-Clip-Kind", std::string(rawValue(payload.kind))},
        {"X-Clip-Name", asciiName},
        {"X-Clip-Cc", std::to_string(payload.changeCount)},
    };
    return response;
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

// File paths in order, each once by its standardized form.
class UniquePaths {
  public:
    void add(const std::filesystem::path& path) {
        const std::filesystem::path standard = path.lexically_normal();
        if (seen_.insert(standard.string()).second) paths_.push_back(standard);
    }
    std::vector<std::filesystem::path>& paths() { return paths_; }

  private:
    std::set<std::string> seen_;
    std::vector<std::filesystem::path> paths_;
};

// The shots' files: the stored file when it is on disk, else what the shots folder still holds.
void addShotFiles(const SharingContext& context, const std::vector<std::string>& ids, UniquePaths& paths) {
    if (ids.empty()) return;
    // Recent shots may still be on their way to the disk.
    context.capture->flushPendingDiskWrites();
    for (const std::string& id : ids) {
        if (const auto shot = context.capture->storedShot(id); shot && isRegularFile(shot->fileURL)) {
            paths.add(shot->fileURL);
        } else if (const auto file = context.capture->fileURL(id)) {
            paths.add(*file);
        }
    }
}

// Uploaded files by the names the upload reply gave them; nothing outside the upload folder, and no
// link or folder placed in it.
void addUploadedFiles(const SharingContext& context, const std::vector<std::string>& names,
                      UniquePaths& paths) {
    for (const std::string& name : names) {
        if (const auto path = uploadedFileURL(context.uploadDirectory, name)) paths.add(*path);
    }
}

bool allImages(const std::vector<std::filesystem::path>& paths) {
    return std::ranges::all_of(
        paths, [](const auto& path) { return ClipboardService::fileKind(path, "") == "image"; });
}

bool allowed(const std::function<bool()>& setting) {
    return !setting || setting();
}

}  // namespace

std::string textPreview(std::string_view text, size_t count) {
    GraphemeIterator clusters(text);
    GraphemeSpan span;
    size_t end = 0;
    for (size_t taken = 0; taken < count && clusters.next(span); ++taken) end = span.byteEnd;
    return std::string(text.substr(0, end));
}

HTTPResponse handleClipboardMetadata(const SharingContext& context) {
    const ClipboardPayload payload = readClipboard(context, false);
    // A clipboard read and found empty is an answer; a read that timed out, or no clipboard at all,
    // is an error, though the kind the phone reads stays "empty".
    const bool empty = payload.isEmptyClipboard();
    ClipboardMetadata reply;
    reply.ok = payload.ok || empty;
    reply.kind = payload.kind;
    reply.changeCount = payload.changeCount;
    reply.mimeType = payload.mimeType;
    reply.byteCount = payload.byteCount;
    reply.fileName = nonEmpty(payload.fileName);
    if (payload.text) {
        reply.textPreview = textPreview(*payload.text);
        reply.text = payload.text;
    }
    if (!empty) reply.error = payload.error;
    return jsonResponse(200, reply);
}

HTTPResponse handleClipboardGet(const SharingContext& context) {
    const ClipboardPayload payload = readClipboard(context, true);
    ClipboardMetadata reply;
    reply.kind = payload.kind;
    reply.changeCount = payload.changeCount;
    if (!payload.ok) {
        reply.fileName = nonEmpty(payload.fileName);
        reply.byteCount = payload.byteCount;
        reply.error = payload.error.value_or(std::string(ClipboardPayload::emptyError));
        return jsonResponse(200, reply);
    }
    if (payload.kind == ClipboardKind::text && payload.text) {
        reply.ok = true;
        reply.mimeType = payload.mimeType;
        reply.fileName = payload.fileName;
        reply.byteCount = payload.byteCount;
        reply.textPreview = textPreview(*payload.text);
        reply.text = payload.text;
        // The name is the service's own ("clipboard.txt"); the writer drops a header it cannot send.
        return jsonResponse(200, reply,
                            {{"X-Clip-Kind", "text"},
                             {"X-Clip-Name", payload.fileName},
                             {"X-Clip-Cc", std::to_string(payload.changeCount)}});
    }
    if (payload.data) return downloadReply(payload);
    reply.error = "导出失败";
    return jsonResponse(200, reply);
}

HTTPResponse handleClipboardBatch(const SharingContext& context, const HttpRouteRequest& request) {
    const nlohmann::json body = looseObject(request.body);
    if (!body.is_object()) return errorReply(400, "bad json");
    const std::vector<std::string> shotIDs = looseStringArray(body, "shot_ids");
    const std::vector<std::string> files = looseStringArray(body, "files");
    const std::vector<std::string> mediaIDs = looseStringArray(body, "mac_media_ids");
    const bool paste = looseWholeFlag(body, "paste", false);

    if (!shotIDs.empty() && !allowed(context.allowRemoteScreenshots))
        return errorReply(403, "disabled_on_mac");
    if (shotIDs.empty() && files.empty() && mediaIDs.empty()) {
        return errorReply(400, "missing shot_ids, files, or mac_media_ids");
    }
    if (!mediaIDs.empty() && !allowed(context.allowRemoteFileBrowsing))
        return errorReply(403, "disabled_on_mac");

    UniquePaths unique;
    addShotFiles(context, shotIDs, unique);
    addUploadedFiles(context, files, unique);
    if (!mediaIDs.empty() && context.macMedia) {
        for (const auto& path : context.macMedia->resolveURLs(mediaIDs)) unique.add(path);
    }
    // Only files still there are written, and only those are counted in the reply.
    std::vector<std::filesystem::path>& paths = unique.paths();
    std::erase_if(paths, [](const auto& path) { return !isRegularFile(path); });
    if (paths.empty()) return errorReply(404, "没有可用的图片文件");

    const bool written = allImages(paths) ? context.clipboard->writeFiles(paths)
                                          : context.clipboard->writeFileReferences(paths).ok;
    if (!written) return errorReply(500, "批量写入剪贴板失败");

    const std::string count = std::to_string(paths.size());
    if (!paste || !context.keyComboSync) return messageReply("copied:" + count);
    (context.clock ? context.clock : Clock::system())->sleep(kPastePause);
    context.keyComboSync("cmd+v", 1);
    return messageReply("pasted:" + count);
}

HTTPResponse handleClipboardText(const SharingContext& context, const HttpRouteRequest& request) {
    const QueryItems& query = request.head.queryItems;
    const std::string* queried = queryValue(query, "t");
    if (!queried) queried = queryValue(query, "text");
    std::optional<std::string> text;
    if (queried) {
        text = *queried;
    } else if (request.body.empty()) {
        if (request.head.method == "POST") text = std::string();
    } else {
        if (asciiLowercased(contentTypeValue(request.head)).find("application/json") != std::string::npos) {
            const nlohmann::json object = looseObject(request.body);
            text = looseString(object, "text");
            if (!text) text = looseString(object, "t");
        }
        const std::string_view whole = bodyText(request.body);
        if (!text && isValidUTF8(whole)) text = std::string(whole);
    }
    if (!text) return errorReply(400, "missing text");

    const bool written = text->empty() ? context.clipboard->clear(kClipboardWriteTimeout)
                                       : context.clipboard->writeString(*text, kClipboardWriteTimeout);
    return jsonResponse(
        200,
        SimpleStatusResponse{written, std::nullopt,
                             written ? std::nullopt : std::optional<std::string>("clipboard write failed")});
}

RouteRows clipboardRouteRows(std::shared_ptr<const SharingContext> context, const RouteWork& work) {
    return {
        routeRow(ApiRoute::clip, withContext(context, answering(handleClipboardMetadata)), work.clipboard),
        routeRow(ApiRoute::clipGet, withContext(context, answering(handleClipboardGet)), work.clipboard),
        routeRow(ApiRoute::clipBatch, withContext(context, answering(handleClipboardBatch)), work.pool),
        routeRow(ApiRoute::copy, withContext(context, answering(handleClipboardText)), work.clipboard),
        routeRow(ApiRoute::upload, withContext(context, answering(handleUpload)), work.pool)};
}

}  // namespace tavlin
