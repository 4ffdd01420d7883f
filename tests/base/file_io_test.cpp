// The one whole-file reader and the one atomic writer of stored files.
#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileIOTest, ReadsWholeFilesUpToTheLimitAndSaysWhyNot) {
    TempDir dir;
    write(dir.path() / "empty", "");
    write(dir.path() / "four", "abcd");
    write(dir.path() / "\xC3\xA9t\xC3\xA9", std::string("\xFF\x00z", 3));
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "four", dir.path() / "link");

    struct Case {
        std::string name;
        size_t limit;
        std::optional<FileReadFailure> failure;
        std::string data;
        FileReadOptions options;
    };
    const std::vector<Case> cases = {
        {"empty", 0, std::nullopt, "", {}},  // an empty file is read, not a failure
        {"four", 4, std::nullopt, "abcd", {}},
        {"four", 3, FileReadFailure::tooLarge, "", {}},  // over the limit is an error, never a shortened text
        {"four", 0, FileReadFailure::tooLarge, "", {}},
        {"\xC3\xA9t\xC3\xA9", 10, std::nullopt, std::string("\xFF\x00z", 3), {}},
        {"missing", 10, FileReadFailure::missing, "", {}},
        {"folder", 10, FileReadFailure::notRegularFile, "", {}},
        {"pipe", 10, FileReadFailure::notRegularFile, "", {}},  // refused at once, not waited on
        {"link", 10, std::nullopt, "abcd", {}},
        {"link", 10, FileReadFailure::notRegularFile, "", {.followLinks = false, .owner = std::nullopt}},
        {"four", 10, std::nullopt, "abcd", {.followLinks = true, .owner = ::getuid()}},
        {"four", 10, FileReadFailure::wrongOwner, "", {.followLinks = true, .owner = ::getuid() + 1}},
    };
    for (const Case& c : cases) {
        const FileReadResult read = readWholeFile(dir.path() / c.name, c.limit, c.options);
        EXPECT_EQ(read.failure, c.failure) << c.name << " limit " << c.limit;
        EXPECT_EQ(read.data, c.data) << c.name << " limit " << c.limit;
    }
}

TEST(FileIOTest, ReadsFilesThatClaimNoSizeAndOpenFilesFromTheirStart) {
    // /proc files say they are empty; the reader goes by what it reads.
    const FileReadResult status = readWholeFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_NE(status.data.find("Name:"), std::string::npos);
    EXPECT_EQ(readWholeFile("/proc/self/status", 4).failure, FileReadFailure::tooLarge);

    TempDir dir;
    write(dir.path() / "f", "0123456789");
    const int fd = ::open((dir.path() / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    EXPECT_EQ(readWholeFile(fd, 10).data, "0123456789");
    EXPECT_EQ(readWholeFile(fd, 9).failure, FileReadFailure::tooLarge);
    ::close(fd);
}

TEST(FileIOTest, AtomicWriteReplacesTheFileWithTheModeAskedWhateverTheUmask) {
    TempDir dir;
    const fs::path file = dir.path() / "state.json";
    for (mode_t mode : {mode_t(0600), mode_t(0644)}) {
        const mode_t old = ::umask(077);
        EXPECT_FALSE(writeFileAtomically(file, "mode " + std::to_string(mode), mode));
        ::umask(old);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
        EXPECT_EQ(readWholeFile(file, 100).data, "mode " + std::to_string(mode));
    }
    EXPECT_FALSE(writeFileAtomically(file, ""));
    EXPECT_EQ(readWholeFile(file, 100).data, "");
    // Nothing of the temporary files stays beside it.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(FileIOTest, AFailedRenameLeavesTheOldFileIntactAndNoTemporary) {
    TempDir dir;
    const fs::path file = dir.path() / "devices.json";
    ASSERT_FALSE(writeFileAtomically(file, "old"));
    std::string renamedFrom;
    setAtomicRenameHookForTesting([&](const char* from, const char*) {
        renamedFrom = from;
        errno = EXDEV;
        return -1;
    });
    const auto failure = writeFileAtomically(file, "new");
    setAtomicRenameHookForTesting(nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, AtomicWriteFailure::Step::rename);
    EXPECT_EQ(failure->error, EXDEV);
    EXPECT_TRUE(fs::path(renamedFrom).filename().string().starts_with("devices.json.tmp.")) << renamedFrom;
    EXPECT_EQ(readWholeFile(file, 100).data, "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"devices.json"});
}

TEST(FileIOTest, AtomicWriteNeverWritesThroughALinkAndFailsInAMissingFolder) {
    TempDir dir;
    write(dir.path() / "victim", "keep");
    fs::create_symlink(dir.path() / "victim", dir.path() / "entry");
    EXPECT_FALSE(writeFileAtomically(dir.path() / "entry", "new"));
    EXPECT_FALSE(fs::is_symlink(dir.path() / "entry"));
    EXPECT_EQ(readWholeFile(dir.path() / "victim", 100).data, "keep");

    const auto failure = writeFileAtomically(dir.path() / "absent" / "f", "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, AtomicWriteFailure::Step::createTemporary);
    EXPECT_EQ(failure->error, ENOENT);
}

}  // namespace
}  // namespace tavlin
