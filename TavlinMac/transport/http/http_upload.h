#pragma once

// The requests that work on the connection themselves: a streamed (non-multipart) upload into the
// upload directory, and a raw file download from the document catalogue (http_raw_download.h).
// Brings in Asio's awaitable: include it only where the engine is assembled.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/transport/http/http_stream_handlers.h"
#include "TavlinMac/transport/http/upload_names.h"
#include "base/guarded.h"

namespace tavlin {

class FileWorkExecutor;
class MacFileService;

inline constexpr int64_t kMaxStreamedUploadBytes =
    4'294'967'296;                                             // 4 GiB, a Content-Length or the chunks' sum
inline constexpr int64_t kUploadFreeSpaceFloor = 209'715'200;  // 200 MiB that must stay free on the volume
// A chunked body announces no size: its writes are covered by windows of at most this many bytes,
// reserved as it goes.
inline constexpr int64_t kUploadSpaceWindow = 16'777'216;
inline constexpr int kNumberedNameAttempts = 10'000;
inline constexpr std::string_view kDefaultUploadFileName = "upload.bin";
// A body being received lives under a hidden temporary name until its hash has been checked.
inline constexpr std::string_view kUploadTempPrefix = ".tavlin-upload-";
inline constexpr std::string_view kUploadTempSuffix = ".part";

// Removes the temporary files that uploads cut short by a crash left in the directory; files of
// uploads still running (they hold a lock on theirs) are left alone. Returns how many went. The
// server calls it when it starts.
size_t removeStaleUploadFiles(const std::filesystem::path& directory);

// Free space on the volume of the upload directory, shared by all uploads of one server. Each
// upload reserves what it is about to write, so uploads running side by side cannot together take
// the volume below the floor.
class UploadSpace {
  public:
    // Bytes available on the volume that holds the path; nothing when that cannot be read.
    using CapacityQuery = std::function<std::optional<int64_t>(const std::filesystem::path&)>;

  private:
    struct Shared {
        std::filesystem::path directory;
        CapacityQuery capacity;
        Guarded<int64_t> reserved;
    };

  public:
    // Bytes one upload may still write before it must reserve more; what is left goes back when it
    // is destroyed.
    class Reservation {
      public:
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&&) = delete;
        Reservation(const Reservation&) = delete;
        ~Reservation();

        int64_t remaining() const { return remaining_; }
        // Reserves between needed and wanted bytes more, as many as the volume has above the floor
        // beside every reservation; false, and nothing reserved, when that is not even needed (or
        // nothing at all when needed is 0), or the capacity cannot be read.
        bool extend(int64_t needed, int64_t wanted);
        // Bytes now written to disk: the capacity shows them, so they leave the reservation.
        void consume(int64_t bytes);

      private:
        friend class UploadSpace;
        explicit Reservation(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

        std::shared_ptr<Shared> shared_;
        int64_t remaining_ = 0;
    };

    // An empty capacity query reads the volume (statvfs: blocks available to unprivileged users).
    explicit UploadSpace(std::filesystem::path directory, CapacityQuery capacity = {});

    Reservation reservation() { return Reservation(shared_); }
    // Whether bytes more fit above the floor beside every reservation, reserving nothing. An
    // unreadable capacity, or one at or below the floor, gives false.
    bool hasFreeSpace(int64_t bytes) const;
    int64_t reservedBytes() const;

    static std::optional<int64_t> volumeCapacity(const std::filesystem::path& path);

  private:
    std::shared_ptr<Shared> shared_;
};

// What the kind word and the clipboard copy of a stored upload came to.
struct UploadClipboardResult {
    std::string kind;  // "image", "video" or "file"
    bool copied = false;
    std::optional<std::string> error;
};

// What the two handlers take from the server. Only the upload directory is needed.
struct StreamTransferDependencies {
    std::filesystem::path uploadDirectory;
    // The document catalogue of raw downloads; without one every id is unknown.
    std::shared_ptr<MacFileService> macFileService;
    // The remote-file-browsing setting, read at every raw download; none: allowed.
    std::function<bool()> allowRemoteFileBrowsing;
    // Sensitive activity: a phone stored a file, a phone fetched one.
    std::function<void()> onFileUpload;
    std::function<void()> onFileAccess;
    // The kind word of a file with its MIME type (may be empty); none: "file".
    std::function<std::string(const std::filesystem::path&, const std::string&)> fileKind;
    // Puts a stored file on the clipboard; none: nothing is copied.
    std::function<UploadClipboardResult(const std::filesystem::path&, const std::string&)>
        copyFileToPasteboard;
    // Free space of the upload volume; none: the volume's own.
    UploadSpace::CapacityQuery availableCapacity;
    // Where the file work of both handlers runs; none: an executor of their own. The catalogue,
    // fileKind, copyFileToPasteboard and availableCapacity are called there.
    std::shared_ptr<FileWorkExecutor> fileWork;
};

// The server owns one and installs it into the engine (HttpEngineDependencies::streamHandlers).
class StreamTransferHandlers final : public HttpStreamHandlers {
  public:
    explicit StreamTransferHandlers(StreamTransferDependencies dependencies);
    ~StreamTransferHandlers() override;

    asio::awaitable<HTTPResponse> handleStreamedUpload(const ParsedHTTPHead& head,
                                                       std::optional<std::string> expectedBodySHA256,
                                                       bool hasNonce, HttpConnection& connection) override;
    asio::awaitable<bool> streamRawFile(const ParsedHTTPHead& head, bool keepAlive,
                                        HttpConnection& connection) override;
    // On the file-work executor.
    asio::awaitable<bool> checkOffQueue(std::function<bool()> check) override;

    // removeStaleUploadFiles of the upload directory; for the server's start.
    size_t removeStaleUploadFiles();

    const std::filesystem::path& uploadDirectory() const { return deps_.uploadDirectory; }
    UploadSpace& space() { return space_; }
    FileWorkExecutor& fileWork() { return *fileWork_; }

    // Runs on the file-work executor before every write of upload bytes, so tests can make the
    // storage slow; uploads starting afterwards take it.
    void setWriteHookForTesting(std::function<void()> hook);

  private:
    StreamTransferDependencies deps_;
    UploadSpace space_;
    std::shared_ptr<FileWorkExecutor> fileWork_;
    Guarded<std::function<void()>> writeHook_;
};

}  // namespace tavlin
