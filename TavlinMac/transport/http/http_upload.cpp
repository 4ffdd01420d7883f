#include "TavlinMac/transport/http/http_upload.h"

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "TavlinMac/transport/http/file_work_executor.h"
#include "TavlinMac/transport/http/http_auth.h"
#include "TavlinMac/transport/http/http_body.h"
#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/http/http_raw_download.h"
#include "TavlinMac/transport/http/incoming_file.h"
#include "base/logger.h"
#include "base/strings.h"
#include "kit/crypto.h"
#include "kit/json_text.h"
#include "kit/models_clipboard.h"
#include "kit/sha256_stream.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("upload");
    return logger;
}

// Received bytes are gathered to this size before each write.
constexpr size_t kStagingBytes = 1 << 20;

// MARK: transfer

struct UploadFailure {
    int status = 500;
    std::string error;
    // A refusal about authorization answers with SimpleStatusResponse instead of UploadResponse.
    bool unauthorized = false;
};

HTTPResponse failureResponse(const UploadFailure& failure) {
    if (failure.unauthorized) return refusalResponse(failure.status, failure.error);
    UploadResponse body;
    body.error = failure.error;
    return jsonResponse(failure.status, body, {}, true);
}

const UploadFailure kConnectionInterrupted{400, "上传连接中断"};
const UploadFailure kNoSpace{507, "这台电脑的磁盘空间不够"};
const UploadFailure kEndedEarly{400, "上传未完成即断开"};

// What an upload has on disk, with the bytes received but not yet written. Every step on it is
// file work: it runs on the file-work executor while the upload's coroutine waits, and a job still
// running when the upload is abandoned keeps it alive.
struct UploadDisk {
    UploadDisk(IncomingFile incoming, UploadSpace::Reservation reservation, bool verify,
               std::function<void()> beforeWrite)
        : file(std::move(incoming)),
          space(std::move(reservation)),
          staging(std::make_unique_for_overwrite<uint8_t[]>(kStagingBytes)),
          beforeWrite(std::move(beforeWrite)) {
        if (verify) hasher.emplace();
    }

    // Hashes the first count staged bytes and writes them, each piece covered by the upload's space
    // reservation before it is written.
    std::optional<UploadFailure> writeStaged(size_t count) {
        const std::span<const uint8_t> bytes(staging.get(), count);
        if (hasher) hasher->update(bytes);
        const auto size = static_cast<int64_t>(count);
        if (space.remaining() < size &&
            !space.extend(size - space.remaining(), std::max(kUploadSpaceWindow, size - space.remaining()))) {
            return kNoSpace;
        }
        if (beforeWrite) beforeWrite();
        if (auto error = file.write(bytes)) return UploadFailure{500, "写入磁盘失败：" + *error};
        space.consume(size);
        return std::nullopt;
    }

    IncomingFile file;
    UploadSpace::Reservation space;
    std::unique_ptr<uint8_t[]> staging;
    std::optional<CVCrypto::SHA256Stream> hasher;
    std::function<void()> beforeWrite;
};

// Takes the body's bytes into the staging buffer on the connection's thread and hands every full
// buffer to the file-work executor, which hashes and writes it.
class BodySink {
  public:
    BodySink(FileWorkExecutor& work, std::shared_ptr<UploadDisk> disk)
        : work_(work), disk_(work, std::move(disk)) {}

    int64_t total() const { return total_; }
    const std::shared_ptr<UploadDisk>& disk() const { return disk_.shared(); }
    asio::awaitable<void> release() { return disk_.release(); }

    // Room at the end of the staging buffer for a receive straight into it.
    std::span<uint8_t> room(size_t most) {
        return {disk_->staging.get() + staged_, std::min(most, kStagingBytes - staged_)};
    }
    // count bytes were received into room(); true when the buffer is full and must be flushed.
    bool commit(size_t count) {
        staged_ += count;
        total_ += static_cast<int64_t>(count);
        return staged_ == kStagingBytes;
    }
    asio::awaitable<std::optional<UploadFailure>> append(std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            const auto into = room(bytes.size());
            std::memcpy(into.data(), bytes.data(), into.size());
            bytes = bytes.subspan(into.size());
            if (commit(into.size())) {
                auto failure = co_await flush();
                if (failure) co_return failure;
            }
        }
        co_return std::nullopt;
    }

    asio::awaitable<std::optional<UploadFailure>> flush() {
        if (staged_ == 0) co_return std::nullopt;
        const size_t count = std::exchange(staged_, 0);
        // Named: g++ 12 destroys the temporaries of a co_await expression twice.
        auto writing = [disk = disk_.shared(), count] { return disk->writeStaged(count); };
        auto failure = co_await work_.run(std::move(writing));
        co_return failure;
    }

  private:
    FileWorkExecutor& work_;
    // Closing, and removing a file that never got its name, is file work too.
    FileWorkResource<UploadDisk> disk_;
    size_t staged_ = 0;
    int64_t total_ = 0;
};

// Moves up to count bytes of the body from the connection into the sink: those already buffered,
// then receives straight into the sink, never past the body, so a next request stays with the
// connection. endOfStream / failed tell how a receive ended.
asio::awaitable<std::optional<UploadFailure>> transferBytes(HttpConnection& connection, BodySink& sink,
                                                            int64_t count,
                                                            const UploadFailure& onEndOfStream) {
    HttpByteBuffer& buffer = connection.buffer();
    const auto buffered = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
    if (buffered > 0) {
        auto failure = co_await sink.append({buffer.data(), buffered});
        buffer.consume(buffered);
        if (failure) co_return failure;
        count -= static_cast<int64_t>(buffered);
    }
    while (count > 0) {
        const auto room =
            sink.room(static_cast<size_t>(std::min<int64_t>(count, HttpConnection::kMaxReceive)));
        size_t received = 0;
        const ReceiveStatus status =
            co_await connection.receiveTCPChunk(room, connection.timeouts().bodyReceive, received);
        if (status == ReceiveStatus::endOfStream) co_return onEndOfStream;
        if (status != ReceiveStatus::received) co_return kConnectionInterrupted;
        if (sink.commit(received)) {
            auto failure = co_await sink.flush();
            if (failure) co_return failure;
        }
        count -= static_cast<int64_t>(received);
    }
    co_return std::nullopt;
}

asio::awaitable<std::optional<UploadFailure>> transferChunkedBody(HttpConnection& connection,
                                                                  BodySink& sink) {
    while (true) {
        const auto sizeLine = co_await readCRLFLine(connection);
        if (!sizeLine) co_return UploadFailure{400, "连接中断"};
        const auto size = parseChunkSize(*sizeLine);
        if (!size) co_return UploadFailure{400, "分块格式无效"};
        if (*size == 0) break;
        if (*size > kMaxStreamedUploadBytes || kMaxStreamedUploadBytes - sink.total() < *size) {
            co_return UploadFailure{413, "文件太大"};
        }
        if (auto failure = co_await transferBytes(connection, sink, *size, kConnectionInterrupted)) {
            co_return failure;
        }
        const auto terminator = co_await readCRLFLine(connection);
        if (!terminator || !terminator->empty()) co_return UploadFailure{400, "分块分隔符无效"};
    }
    int trailers = 0;
    while (true) {
        const auto line = co_await readCRLFLine(connection);
        if (!line) co_return UploadFailure{400, "分块尾帧不完整"};
        if (line->empty()) co_return std::nullopt;
        if (++trailers > kMaxTrailerLines) co_return UploadFailure{400, "分块尾帧过多"};
    }
}

std::string requestedFileName(const ParsedHTTPHead& head) {
    if (auto it = head.queryItems.find("name"); it != head.queryItems.end()) return it->second;
    if (const std::string* header = head.header("x-file-name")) return *header;
    return std::string(kDefaultUploadFileName);
}

}  // namespace

size_t removeStaleUploadFiles(const std::filesystem::path& directory) {
    const int dirfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return 0;
    DIR* dir = ::fdopendir(dirfd);
    if (dir == nullptr) {
        ::close(dirfd);
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(kUploadTempPrefix) || !name.ends_with(kUploadTempSuffix)) continue;
        struct stat info {};
        if (::fstatat(dirfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        stale.emplace_back(name);
    }
    size_t removed = 0;
    for (const std::string& name : stale) {
        const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // An upload still running holds the lock on its file.
        const bool unused = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (unused && ::unlinkat(dirfd, name.c_str(), 0) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    if (removed > 0) log().info("removed " + std::to_string(removed) + " unfinished upload file(s)");
    return removed;
}

// MARK: UploadSpace

UploadSpace::UploadSpace(std::filesystem::path directory, CapacityQuery capacity)
    : shared_(std::make_shared<Shared>()) {
    shared_->directory = std::move(directory);
    shared_->capacity = capacity ? std::move(capacity) : CapacityQuery(&UploadSpace::volumeCapacity);
}

std::optional<int64_t> UploadSpace::volumeCapacity(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    const uint64_t blocks = info.f_bavail;
    const uint64_t blockSize = info.f_frsize;
    constexpr auto kMost = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (blockSize != 0 && blocks > kMost / blockSize) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(blocks * blockSize);
}

bool UploadSpace::hasFreeSpace(int64_t bytes) const {
    const auto capacity = shared_->capacity(shared_->directory);
    if (!capacity) return false;
    const int64_t reserved = shared_->reserved.snapshot();
    const int64_t available = *capacity - kUploadFreeSpaceFloor - reserved;
    return available > 0 && available >= bytes;
}

int64_t UploadSpace::reservedBytes() const {
    return shared_->reserved.snapshot();
}

UploadSpace::Reservation::Reservation(Reservation&& other) noexcept
    : shared_(std::move(other.shared_)), remaining_(std::exchange(other.remaining_, 0)) {}

UploadSpace::Reservation::~Reservation() {
    if (shared_ && remaining_ > 0) {
        shared_->reserved.withLock([this](int64_t& reserved) { reserved -= remaining_; });
    }
}

bool UploadSpace::Reservation::extend(int64_t needed, int64_t wanted) {
    // The capacity is read outside the lock; the decision and the reservation are one step under it,
    // so two uploads never both take the same bytes.
    const auto capacity = shared_->capacity(shared_->directory);
    if (!capacity) return false;
    needed = std::max<int64_t>(needed, 0);
    wanted = std::max(wanted, needed);
    const int64_t granted = shared_->reserved.withLock([&](int64_t& reserved) -> int64_t {
        const int64_t available = *capacity - kUploadFreeSpaceFloor - reserved;
        if (available <= 0 || available < needed) return -1;
        const int64_t take = std::min(wanted, available);
        reserved += take;
        return take;
    });
    if (granted < 0) return false;
    remaining_ += granted;
    return true;
}

void UploadSpace::Reservation::consume(int64_t bytes) {
    const int64_t released = std::clamp<int64_t>(bytes, 0, remaining_);
    if (released == 0) return;
    remaining_ -= released;
    shared_->reserved.withLock([released](int64_t& reserved) { reserved -= released; });
}

// MARK: StreamTransferHandlers

StreamTransferHandlers::StreamTransferHandlers(StreamTransferDependencies dependencies)
    : deps_(std::move(dependencies)),
      space_(deps_.uploadDirectory, deps_.availableCapacity),
      fileWork_(deps_.fileWork ? deps_.fileWork : std::make_shared<FileWorkExecutor>()) {}

void StreamTransferHandlers::setWriteHookForTesting(std::function<void()> hook) {
    writeHook_.withLock([&](auto& current) { current = std::move(hook); });
}

StreamTransferHandlers::~StreamTransferHandlers() = default;

size_t StreamTransferHandlers::removeStaleUploadFiles() {
    return tavlin::removeStaleUploadFiles(deps_.uploadDirectory);
}

asio::awaitable<bool> StreamTransferHandlers::streamRawFile(const ParsedHTTPHead& head, bool keepAlive,
                                                            HttpConnection& connection) {
    const RawDownloadSource source{deps_.macFileService, deps_.allowRemoteFileBrowsing, deps_.onFileAccess,
                                   fileWork_};
    co_return co_await tavlin::streamRawFile(head, keepAlive, connection, source);
}

asio::awaitable<bool> StreamTransferHandlers::checkOffQueue(std::function<bool()> check) {
    co_return co_await fileWork_->run(std::move(check));
}

asio::awaitable<HTTPResponse> StreamTransferHandlers::handleStreamedUpload(
    const ParsedHTTPHead& head, std::optional<std::string> expectedBodySHA256, bool hasNonce,
    HttpConnection& connection) {
    const bool verify = expectedBodySHA256 && !expectedBodySHA256->empty();
    if (hasNonce && declaresBody(head) && !verify) {
        co_return failureResponse({403, "unauthorized", true});
    }

    const bool chunked = isChunked(head);
    int64_t length = 0;
    if (!chunked) {
        const auto declared = contentLength(head);
        if (!declared || *declared < 1) co_return failureResponse({400, "没收到文件"});
        if (*declared > kMaxStreamedUploadBytes) co_return failureResponse({413, "文件太大"});
        length = *declared;
    }

    // The folder, the free space and the file are file work, done before anything is read.
    struct Opened {
        std::shared_ptr<UploadDisk> disk;
        std::optional<UploadFailure> failure;
    };
    const std::filesystem::path directory = deps_.uploadDirectory;
    auto opening = [directory, length, chunked, verify, reservation = space_.reservation(),
                    beforeWrite = writeHook_.snapshot()]() mutable -> Opened {
        if (!createPrivateDirectoryTree(directory)) return {nullptr, UploadFailure{500, "无法创建下载目录"}};
        ::chmod(directory.c_str(), 0700);
        // A known length is reserved whole before anything is written; a chunked body reserves as it goes.
        if (!reservation.extend(length, chunked ? kUploadSpaceWindow : length)) return {nullptr, kNoSpace};
        auto file = IncomingFile::create(directory);
        if (!file) {
            reservation.consume(reservation.remaining());
            return {nullptr, UploadFailure{500, "无法创建目标文件"}};
        }
        return {std::make_shared<UploadDisk>(std::move(*file), std::move(reservation), verify,
                                             std::move(beforeWrite)),
                std::nullopt};
    };
    Opened opened = co_await fileWork_->run(std::move(opening));
    if (opened.failure) co_return failureResponse(*opened.failure);
    const std::string name = sanitizedFileName(requestedFileName(head));

    // Only now: every refusal above reaches a waiting client before it sends the body.
    if (expects100Continue(head)) co_await connection.sendRawData(kContinueAnswer);

    BodySink sink(*fileWork_, std::move(opened.disk));
    // (No co_await inside a conditional expression: g++ 12 destroys its temporaries twice.)
    std::optional<UploadFailure> failure;
    if (chunked) {
        failure = co_await transferChunkedBody(connection, sink);
    } else {
        failure = co_await transferBytes(connection, sink, length, kEndedEarly);
    }
    if (!failure) failure = co_await sink.flush();
    if (failure) {
        // The unfinished file is gone before the phone hears of the failure.
        co_await sink.release();
        co_return failureResponse(*failure);
    }

    // The check, the sync, the name and the clipboard (which may read the file) are file work too.
    struct Stored {
        std::optional<UploadFailure> failure;
        std::string name;
        UploadClipboardResult clipboard;
    };
    const std::string mimeType = contentTypeValue(head);
    const auto clip = head.queryItems.find("clip");
    const bool copy =
        !(clip != head.queryItems.end() && clip->second == "0") && deps_.copyFileToPasteboard != nullptr;
    const std::optional<std::string> expected =
        verify ? std::optional<std::string>(asciiLowercased(*expectedBodySHA256)) : std::nullopt;
    auto storing = [disk = sink.disk(), directory, name, mimeType, copy, expected,
                    copyFile = deps_.copyFileToPasteboard, fileKind = deps_.fileKind]() -> Stored {
        disk->space.consume(disk->space.remaining());
        if (expected && !CVCrypto::constantTimeEquals(std::string_view(disk->hasher->finishHex()),
                                                      std::string_view(*expected))) {
            return {UploadFailure{403, "unauthorized", true}, {}, {}};
        }
        if (auto error = disk->file.sync()) return {UploadFailure{500, "写入磁盘失败：" + *error}, {}, {}};
        const auto storedName = disk->file.moveToUniqueName(directory, name);
        disk->file.closeFile();
        if (!storedName) return {UploadFailure{500, "无法创建目标文件"}, {}, {}};
        const std::filesystem::path stored = directory / *storedName;
        UploadClipboardResult clipboard;
        if (copy) {
            clipboard = copyFile(stored, mimeType);
        } else {
            clipboard.kind = fileKind ? fileKind(stored, mimeType) : "file";
        }
        return {std::nullopt, *storedName, std::move(clipboard)};
    };
    const Stored stored = co_await fileWork_->run(std::move(storing));
    co_await sink.release();
    if (stored.failure) co_return failureResponse(*stored.failure);
    const UploadClipboardResult& clipboard = stored.clipboard;

    if (deps_.onFileUpload) deps_.onFileUpload();

    UploadResponse body;
    body.ok = true;
    body.files.push_back(UploadedFileInfo{stored.name, sink.total(), clipboard.kind, clipboard.copied});
    body.directory = directory.string();
    body.copiedToClipboard = clipboard.copied;
    body.clipboardError = clipboard.error;
    co_return jsonResponse(200, body);
}

}  // namespace tavlin
