#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tavlin {

// Creates the directory and its missing parents with mode 0700; true when it is a directory afterwards.
bool createPrivateDirectoryTree(const std::filesystem::path& directory);

// A received file under a hidden temporary name in the upload directory that no phone can ask for
// (names never start with a dot). It only gets its real name once it is complete and on disk; until
// then it is removed whenever its upload ends, and a crash leaves nothing that looks like a finished
// file. The lock tells the start-up clean-up (removeStaleUploadFiles) that it is still in use.
class IncomingFile {
  public:
    // A new empty file with mode 0600; nothing when it cannot be created.
    static std::optional<IncomingFile> create(const std::filesystem::path& directory);

    IncomingFile(IncomingFile&& other) noexcept;
    IncomingFile& operator=(IncomingFile&&) = delete;
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;
    // Closes the file and removes it unless it got its final name.
    ~IncomingFile();

    // Writes everything; the errno text on failure.
    std::optional<std::string> write(std::span<const uint8_t> bytes);
    // The data on disk, so the name given next never points at a file a power cut could truncate.
    std::optional<std::string> sync();
    void closeFile();
    // Gives the file its final name in the directory: the name itself, else the numbered variants
    // 1 to 9,999, else a random suffix. An existing file is never replaced. Nothing on failure.
    std::optional<std::string> moveToUniqueName(const std::filesystem::path& directory,
                                                const std::string& name);

  private:
    IncomingFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    // 0 or the errno. A file system without no-replace renames gets a hard link and an unlink,
    // which fails the same way on an existing name.
    int linkWithoutReplacing(const char* target);

    int fd_ = -1;
    std::filesystem::path path_;
    bool linked_ = false;
    int64_t written_ = 0;
    int64_t handedToDisk_ = 0;
    int64_t previousStride_ = 0;
};

}  // namespace tavlin
