#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Paths, UserFoldersFollowTheUserDirsFile) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    EXPECT_EQ(platform::downloadsDirectory(), dir.path() / "Downloads");

    std::filesystem::create_directories(dir.path() / "cfg");
    std::ofstream(dir.path() / "cfg" / "user-dirs.dirs") << "# comment\n"
                                                            "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
                                                            "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
                                                            "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                                            "XDG_DOCUMENTS_DIR=\"relative\"\n";
    EXPECT_EQ(platform::downloadsDirectory(), dir.path() / "Téléchargements");
    EXPECT_EQ(platform::picturesDirectory(), "/srv/pictures");
    EXPECT_EQ(platform::desktopDirectory(), dir.path() / "Desktop");
    EXPECT_EQ(platform::documentsDirectory(), dir.path() / "Documents");

    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(platform::applicationSupportDirectory(), "/data");
}

}  // namespace
}  // namespace tavlin
