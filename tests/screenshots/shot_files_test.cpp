// The shot store's files: ids, atomic writes and the clean-up at start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "TavlinMac/screenshots/shot_files.h"
#include "tests/screenshots/screenshot_rig.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

TEST(ShotFilesTest, IdsArePrefixAndEightLowerCaseHexDigitsAndDiffer) {
    const std::string a = shot_files::makeShotID("sck"), b = shot_files::makeShotID("sck");
    EXPECT_TRUE(isShotID(a, "sck")) << a;
    EXPECT_NE(a, b);
}

TEST(ShotFilesTest, AtomicWriteIsPrivateUnderAnyUmaskAndReplacesTheOldFile) {
    TempDir dir;
    const fs::path shots = dir.path() / "a" / "shots";
    const fs::path file = shots / "x.png";
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        const mode_t old = ::umask(mask);
        EXPECT_FALSE(shot_files::writeAtomically("v" + std::to_string(mask), file));
        ::umask(old);
        EXPECT_EQ(modeOf(file), 0600u) << "umask " << mask;
        EXPECT_EQ(readText(file), "v" + std::to_string(mask));
    }
    EXPECT_EQ(modeOf(shots), 0700u);
    // Nothing of the temporary files is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator()), 1);
    EXPECT_FALSE(shot_files::writeAtomically("", file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(ShotFilesTest, ALinkPlantedAtTheTemporaryPathIsNotFollowed) {
    TempDir dir;
    const fs::path victim = dir.path() / "victim";
    writeText(victim, "keep");
    const fs::path file = dir.path() / "shots" / "x.png";
    fs::create_directories(file.parent_path());
    fs::create_symlink(victim, file.string() + ".tmp.PLANTED");

    const auto error = shot_files::writeAtomically("payload", file, "PLANTED");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "截屏失败：无法创建临时截图文件");
    EXPECT_EQ(readText(victim), "keep");
    EXPECT_FALSE(fs::exists(file));
}

TEST(ShotFilesTest, PruneKeepsTheTwelveNewestShotFilesAndRemovesLeftovers) {
    TempDir dir;
    const fs::path shots = dir.path();
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 15; ++i) {
        const fs::path file = shots / ("s" + std::to_string(i) + (i % 2 ? ".png" : ".TIF"));
        writeText(file, "x");
        fs::last_write_time(file, base + std::chrono::minutes(i));
    }
    writeText(shots / "s1.png.tmp.ABCD1234", "half");
    writeText(shots / "old.tiff", "other");
    fs::create_directory(shots / "x.png");
    fs::last_write_time(shots / "old.tiff", base - std::chrono::hours(5));

    shot_files::pruneShotsDirectory(shots);

    for (int i = 0; i < 15; ++i) {
        const fs::path file = shots / ("s" + std::to_string(i) + (i % 2 ? ".png" : ".TIF"));
        EXPECT_EQ(fs::exists(file), i >= 3) << file;
    }
    EXPECT_FALSE(fs::exists(shots / "s1.png.tmp.ABCD1234"));
    EXPECT_TRUE(fs::exists(shots / "old.tiff"));
    EXPECT_TRUE(fs::is_directory(shots / "x.png"));
}

}  // namespace
}  // namespace tavlin
