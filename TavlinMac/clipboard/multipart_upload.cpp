#include "TavlinMac/clipboard/multipart_upload.h"

#include <sys/stat.h>

#include <optional>

#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/http/incoming_file.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/logger.h"
#include "kit/models_clipboard.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("upload");
    return logger;
}

// Saves one part under its unique name; the name it got, or nothing when it could not be written
// (the temporary file is gone then).
std::optional<std::string> savePart(const std::filesystem::path& directory, const MultipartFilePart& part) {
    std::optional<IncomingFile> file = IncomingFile::create(directory);
    if (!file) return std::nullopt;
    if (auto error = file->write(part.data)) {
        log().error("cannot write an uploaded part: " + *error);
        return std::nullopt;
    }
    if (auto error = file->sync()) {
        log().error("cannot write an uploaded part: " + *error);
        return std::nullopt;
    }
    std::optional<std::string> name = file->moveToUniqueName(directory, sanitizedFileName(part.fileName));
    file->closeFile();
    return name;
}

HTTPResponse uploadFailure(std::string error) {
    UploadResponse body;
    body.error = std::move(error);
    return jsonResponse(400, body);
}

}  // namespace

HTTPResponse handleUpload(const SharingContext& context, const HttpRouteRequest& request) {
    const std::vector<MultipartFilePart> parts =
        parseMultipartFile(request.body, contentTypeValue(request.head));
    if (parts.empty()) return uploadFailure("没有收到文件");

    const std::filesystem::path& directory = context.uploadDirectory;
    createPrivateDirectoryTree(directory);
    ::chmod(directory.c_str(), 0700);

    UploadResponse reply;
    for (const MultipartFilePart& part : parts) {
        if (part.data.empty()) continue;
        const std::optional<std::string> name = savePart(directory, part);
        if (!name) continue;
        const ClipboardService::CopyResult copy =
            context.clipboard->copyFileToPasteboard(directory / *name, "");
        reply.files.push_back(
            UploadedFileInfo{*name, static_cast<int64_t>(part.data.size()), copy.kind, copy.ok});
        reply.copiedToClipboard = copy.ok;
        reply.clipboardError = copy.error;
    }
    if (reply.files.empty()) return uploadFailure("文件为空");

    if (context.notifySensitiveActivity)
        context.notifySensitiveActivity(RemoteSensitiveActivityKind::fileUpload);
    reply.ok = true;
    reply.directory = directory.string();
    return jsonResponse(200, reply);
}

}  // namespace tavlin
