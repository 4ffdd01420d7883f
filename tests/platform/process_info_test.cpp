#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace tavlin::platform {
namespace {

namespace fs = std::filesystem;

// A /proc tree of our own: processes with stat lines and descriptor links.
class FakeProc {
public:
    void process(const std::string& pid, const std::string& stat) {
        fs::create_directories(root() / pid / "fd");
        std::ofstream(root() / pid / "stat") << stat;
    }
    void descriptor(const std::string& pid, const std::string& fd, const fs::path& target) {
        fs::create_symlink(target, root() / pid / "fd" / fd);
    }
    fs::path root() const { return dir_.path() / "proc"; }
    std::string rootText() const { return root().string(); }

private:
    TempDir dir_{"tavlin-proc"};
};

TEST(ProcessInfoTest, ListsOnlyNumberedEntriesAndReadsParentsBehindTheLastParenthesis) {
    FakeProc proc;
    proc.process("1", "1 (init) S 0 1 1");
    proc.process("42", "42 (a) b) (c) R 7 42 42");  // a command name holding parentheses and spaces
    proc.process("43", "43 garbled");
    fs::create_directories(proc.root() / "self");
    fs::create_directories(proc.root() / "12x");

    auto pids = processIdsIn(proc.rootText());
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int32_t>{1, 42, 43}));

    EXPECT_EQ(parentPidIn(1, proc.rootText()), 0);
    EXPECT_EQ(parentPidIn(42, proc.rootText()), 7);
    EXPECT_EQ(parentPidIn(43, proc.rootText()), std::nullopt);
    EXPECT_EQ(parentPidIn(99, proc.rootText()), std::nullopt);
    EXPECT_EQ(processInfoIn(42, proc.rootText())->name, "a) b) (c");
    EXPECT_TRUE(processIdsIn((proc.root() / "missing").string()).empty());
}

TEST(ProcessInfoTest, OpenDescriptorsAreNumberedLinksAndAMissingFolderHasNone) {
    FakeProc proc;
    proc.process("5", "5 (x) S 1");
    proc.descriptor("5", "3", "/tmp/deck.pptx");
    proc.descriptor("5", "10", "/dev/video4");
    fs::create_symlink("/dev/null", proc.root() / "5" / "fd" / "notanumber");

    auto fds = openDescriptorsIn(5, proc.rootText());
    std::sort(fds.begin(), fds.end());
    ASSERT_EQ(fds.size(), 2u);
    EXPECT_EQ(fds[0].first, 3);
    EXPECT_EQ(fs::read_symlink(fds[0].second), "/tmp/deck.pptx");
    EXPECT_EQ(fds[1].first, 10);
    EXPECT_TRUE(openDescriptorsIn(6, proc.rootText()).empty());
    EXPECT_TRUE(openDescriptorsIn(0, proc.rootText()).empty());
}

}  // namespace
}  // namespace tavlin::platform
