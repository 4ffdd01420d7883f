#include "TavlinMac/transport/http/http_raw_download.h"

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "TavlinMac/services/mac_file_service.h"
#include "TavlinMac/transport/http/file_work_executor.h"
#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/http/http_response.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "kit/crypto.h"
#include "kit/models_pairing.h"
#include "kit/text_diff_unicode.h"

namespace tavlin {

namespace {

constexpr std::string_view kUnknownFile = "文件不存在或已失效";

bool isHeaderSafeByte(char c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

bool isPrintableASCII(std::string_view text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The file of one transfer: the catalogue's answer, the open file and a staged copy to remove at
// the end, with the buffer the reads go into. Opened, read and closed on the file-work executor.
struct DownloadFile {
    DownloadFile() = default;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    ~DownloadFile() {
        if (fd >= 0) ::close(fd);
        if (!stagedCopy) return;
        std::error_code ignored;
        std::filesystem::remove(*stagedCopy, ignored);
    }

    // Up to want bytes into the chunk; 0 at the end of the file, below 0 on failure.
    ssize_t read(size_t want) {
        ssize_t got;
        do {
            got = ::read(fd, chunk.get(), want);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    MacFileService::StreamRawFileResult lookup{MacFileService::StreamRawFileResult::notFound{}};
    int fd = -1;
    std::optional<std::filesystem::path> stagedCopy;
    std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kRawDownloadChunkBytes);
};

// Opens a regular file for reading; anything else (a directory, a pipe that would block the
// connection's thread) counts as missing.
int openRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The error is a view and the response a named local: g++ 12 destroys string temporaries of a
// co_await expression twice.
asio::awaitable<bool> answer(HttpConnection& connection, int status, std::string_view error, bool keepAlive) {
    const HTTPResponse response =
        jsonResponse(status, SimpleStatusResponse{false, std::nullopt, std::string(error)});
    co_await connection.sendResponse(response, keepAlive);
    co_return keepAlive;
}

}  // namespace

std::string headerSafeCharacter(char32_t scalar) {
    if (scalar > 0x7E || !isHeaderSafeByte(static_cast<char>(scalar))) return "_";
    return std::string(1, static_cast<char>(scalar));
}

std::string asciiFallbackFileName(std::string_view name) {
    std::string mapped;
    mapped.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        // One "_" per scalar, however many bytes it takes; bytes that are not UTF-8 count as one each.
        const UnicodeScalar scalar = decodeScalar(name, at);
        mapped += scalar.valid ? headerSafeCharacter(static_cast<char32_t>(scalar.codepoint)) : "_";
        at += scalar.bytes;
    }
    if (mapped.find_first_not_of(" ._") != std::string::npos) return mapped;
    const std::string_view extension = fileNameExtension(name);
    if (!extension.empty() && std::all_of(extension.begin(), extension.end(), isHeaderSafeByte)) {
        return "file." + std::string(extension);
    }
    return std::string(kEmptyFileNameReplacement);
}

std::string rawDownloadHead(std::string_view mimeType, int64_t size, std::string_view fileName,
                            bool keepAlive) {
    const std::string safeName = sanitizedFileName(fileName);
    const std::string encoded = CVCrypto::percentEncode(safeName);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: ";
    // The catalogue's MIME type goes into the head as it is only when it cannot break the head.
    head += isPrintableASCII(mimeType) ? mimeType : std::string_view("application/octet-stream");
    head += "\r\nContent-Length: ";
    head += std::to_string(size);
    head += "\r\nContent-Disposition: attachment; filename=\"";
    head += asciiFallbackFileName(safeName);
    head += "\"; filename*=UTF-8''";
    head += encoded;
    head += "\r\nX-File-Name-UTF8: ";
    head += encoded;
    head += "\r\nCache-Control: private, max-age=60\r\nConnection: ";
    head += keepAlive ? "keep-alive" : "close";
    head += "\r\n\r\n";
    return head;
}

asio::awaitable<bool> streamRawFile(const ParsedHTTPHead& head, bool keepAlive, HttpConnection& connection,
                                    const RawDownloadSource& source) {
    if (source.allowRemoteFileBrowsing && !source.allowRemoteFileBrowsing()) {
        co_return co_await answer(connection, 403, "disabled_on_mac", keepAlive);
    }
    const auto id = head.queryItems.find("id");
    if (id == head.queryItems.end() || id->second.empty() || !source.catalogue) {
        co_return co_await answer(connection, 404, kUnknownFile, keepAlive);
    }

    // The catalogue's look-up (which may stage a copy) and the open are file work.
    FileWorkExecutor& work = *source.fileWork;
    auto opening = [catalogue = source.catalogue, id = id->second] {
        auto download = std::make_shared<DownloadFile>();
        download->lookup = catalogue->openRawStream(id, kRawDownloadMaxBytes);
        if (auto* file = std::get_if<MacFileService::StreamRawFileResult::file>(&download->lookup.value)) {
            download->stagedCopy = file->stagedCopy;
            // A size below zero cannot be announced: such an entry counts as missing. A file the
            // catalogue opened itself is sent from that descriptor, never looked up again by name.
            if (file->size >= 0) {
                download->fd = file->descriptor ? file->descriptor.release() : openRegularFile(file->url);
            }
        }
        return download;
    };
    FileWorkResource<DownloadFile> download(work, co_await work.run(std::move(opening)));
    // Refusals let the file (and a staged copy) go before they answer.
    const auto& lookup = download->lookup;
    if (auto* tooLarge = std::get_if<MacFileService::StreamRawFileResult::tooLarge>(&lookup.value)) {
        const std::string error = "文件太大（>" + std::to_string(tooLarge->limit / 1'048'576) + "MB）";
        co_await download.release();
        co_return co_await answer(connection, 413, error, keepAlive);
    }
    const auto* file = std::get_if<MacFileService::StreamRawFileResult::file>(&lookup.value);
    if (!file || download->fd < 0) {
        co_await download.release();
        co_return co_await answer(connection, 404, kUnknownFile, keepAlive);
    }

    if (source.onFileAccess) source.onFileAccess();

    // The head promised exactly this many bytes: a file that ends sooner or cannot be read ends the
    // connection, so the phone sees the transfer fail.
    const std::string responseHead = rawDownloadHead(file->mimeType, file->size, file->fileName, keepAlive);
    bool complete = co_await connection.sendRawData(responseHead);
    int64_t remaining = file->size;
    while (complete && remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kRawDownloadChunkBytes));
        // Named: g++ 12 destroys the temporaries of a co_await expression twice.
        auto reading = [reader = download.shared(), want] { return reader->read(want); };
        const ssize_t got = co_await work.run(std::move(reading));
        if (got <= 0) {
            complete = false;
            break;
        }
        complete = co_await connection.sendRawData({download->chunk.get(), static_cast<size_t>(got)});
        remaining -= got;
    }
    co_await download.release();
    co_return complete&& keepAlive;
}

}  // namespace tavlin
