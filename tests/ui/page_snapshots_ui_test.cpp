// The built program in snapshot mode on Qt's off-screen platform: five pages as PNG files, then exit 0,
// whether or not the files could be written.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

constexpr double exitGuard = 120;  // generous: a sanitizer build on a loaded machine starts slowly

const char* const pageFiles[] = {"connect.png", "onboarding.png", "devices.png", "privacy.png",
                                 "settings.png"};

class PageSnapshotProgram : public ::testing::Test {
  protected:
    std::optional<int> run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), TAVLIN_PROGRAM);
        ChildProcess program(
            arguments, {{"QT_QPA_PLATFORM", "offscreen"},
                        {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                        {"XDG_DATA_HOME", (dir.path() / "data").string()},
                        {"HOME", dir.path().string()},
                        {"LSAN_OPTIONS", "suppressions=" TAVLIN_LSAN_SUPPRESSIONS ":print_suppressions=0"}});
        return program.waitForExit(exitGuard);
    }
    std::string state() const { return (dir.path() / "state").string(); }

    TempDir dir;
};

TEST_F(PageSnapshotProgram, WritesFivePagesIntoANewNestedDirectoryAndWinsOverOffscreen) {
    const auto out = dir.path() / "shots" / "nested" / "new";
    ASSERT_EQ(run({"-cvSnapshotDir", out.string(), "-cvStateDir", state()}), std::optional<int>(0));
    for (const char* name : pageFiles) {
        const QImage page(QString::fromStdString((out / name).string()), "PNG");
        EXPECT_EQ(page.size(), QSize(840, 560)) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()),
              5);

    // An existing file is replaced; with the off-screen window asked for as well, snapshot mode still
    // runs and ends the program.
    std::ofstream(out / "connect.png") << "stale";
    ASSERT_EQ(run({"-cvOpenOffscreen", "-cvSnapshotDir", out.string(), "-cvStateDir", state()}),
              std::optional<int>(0));
    EXPECT_EQ(QImage(QString::fromStdString((out / "connect.png").string()), "PNG").size(), QSize(840, 560));
}

TEST_F(PageSnapshotProgram, ExitsWithZeroWhenTheDirectoryCannotBeMade) {
    std::ofstream(dir.path() / "plain-file") << "not a directory";
    const auto out = dir.path() / "plain-file" / "shots";
    EXPECT_EQ(run({"-cvSnapshotDir", out.string(), "-cvStateDir", state()}), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tavlin
