// The shot store's files: ids, atomic writes and the clean-up at start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TavlinMac/screenshots/shot_files.h"
#include "tests/screenshots/screenshot_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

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
        EXPECT_EQ(readTextFile(file), "v" + std::to_string(mask));
    }
    EXPECT_EQ(modeOf(shots), 0700u);
    // Nothing of the temporary files is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator()), 1);
    EXPECT_FALSE(shot_files::writeAtomically("", file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(ShotFilesTest, ALinkPlantedAtTheShotsPathIsReplacedNotFollowed) {
    TempDir dir;
    const fs::path victim = dir.path() / "victim";
    writeTextFile(victim, "keep");
    const fs::path file = dir.path() / "shots" / "x.png";
    fs::create_directories(file.parent_path());
    fs::create_symlink(victim, file);

    EXPECT_FALSE(shot_files::writeAtomically("payload", file));
    EXPECT_EQ(readTextFile(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readTextFile(file), "payload");
}

TEST(ShotFilesTest, PruneKeepsTheTwelveNewestShotFilesAndRemovesLeftovers) {
    TempDir dir;
    const fs::path shots = dir.path();
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 15; ++i) {
        const fs::path file = shots / ("s" + std::to_string(i) + (i % 2 ? ".png" : ".TIF"));
        writeTextFile(file, "x");
        fs::last_write_time(file, base + std::chrono::minutes(i));
    }
    writeTextFile(shots / "s1.png.tmp.ABCD1234", "half");
    writeTextFile(shots / "old.tiff", "other");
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
