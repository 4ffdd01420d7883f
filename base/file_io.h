#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// Why a file was not read whole.
enum class FileReadFailure {
    missing,         // no file by that name
    notRegularFile,  // a folder, pipe or device, or (when links are refused) a link
    wrongOwner,      // it belongs to another user than the one asked for
    tooLarge,        // it holds more than the limit
    unreadable,      // opening or reading it failed
};

struct FileReadResult {
    std::string data;                        // the whole file, when it was read
    std::optional<FileReadFailure> failure;  // why not, when it was not

    bool ok() const { return !failure; }
    explicit operator bool() const { return ok(); }
};

struct FileReadOptions {
    bool followLinks = true;     // false: a link in the file's place is refused
    std::optional<uid_t> owner;  // the file must belong to this user
};

// A regular file read whole. More than `maxBytes` is a failure (tooLarge), never a shortened text;
// reading stops after maxBytes + 1 bytes, so a file that grows while it is read costs no more. A pipe
// put in the file's place is refused at once rather than waited on.
FileReadResult readWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                             const FileReadOptions& options = {});
// The same for a file already open, read from its start.
FileReadResult readWholeFile(int fd, std::size_t maxBytes);

// Where an atomic write stopped, and the errno of that step.
struct AtomicWriteFailure {
    enum class Step { createTemporary, write, sync, rename, syncFolder };
    Step step = Step::createTemporary;
    int error = 0;
};

// Writes `data` to a new temporary file beside `target` ("NAME.tmp." and eight random characters,
// created afresh, so a link planted there is never followed), gives it `mode` whatever the umask,
// flushes it to storage and renames it over `target` in one step; then flushes the folder, so the new
// name survives a crash. On failure the temporary file is gone and `target` is as it was. The folder
// must exist. A file system that cannot flush folders (EINVAL) does not fail the write.
std::optional<AtomicWriteFailure> writeFileAtomically(const std::filesystem::path& target,
                                                      std::string_view data, mode_t mode = 0600);

// Flushes a folder's entries to storage; false when that fails.
bool syncFolder(const std::filesystem::path& folder);

// Tests make the rename step fail through this; an empty hook restores rename(2).
void setAtomicRenameHookForTesting(std::function<int(const char* from, const char* to)> hook);

}  // namespace tavlin
