// User defaults keep each value's kind, also across processes through the QSettings file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/qt/qsettings_user_defaults.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

TEST(UserDefaultsEncoding, RoundTripsEveryKind) {
    const DefaultsValue values[] = {DefaultsValue(true),
                                    DefaultsValue(false),
                                    DefaultsValue(int64_t{-42}),
                                    DefaultsValue(int64_t{9223372036854775807}),
                                    DefaultsValue(0.1),
                                    DefaultsValue(std::string("")),
                                    DefaultsValue(std::string("b:true")),
                                    DefaultsValue(std::string("局域网"))};
    for (const auto& value : values) {
        EXPECT_EQ(decodeDefaultsValue(encodeDefaultsValue(value)), std::optional<DefaultsValue>(value))
            << encodeDefaultsValue(value);
    }
    for (const char* bad : {"", "true", "b:yes", "i:", "i:12x", "d:", "x:1", "i:99999999999999999999"}) {
        EXPECT_FALSE(decodeDefaultsValue(bad)) << bad;
    }
}

TEST(UserDefaultsTyped, GettersReadOnlyTheirOwnKind) {
    MemoryUserDefaults defaults;
    defaults.setBool("b", true);
    defaults.setInteger("i", 19801);
    defaults.setString("s", "19801");
    defaults.set("d", DefaultsValue(2.0));
    EXPECT_EQ(defaults.boolean("b"), std::optional<bool>(true));
    EXPECT_FALSE(defaults.boolean("s"));
    EXPECT_EQ(defaults.integer("i"), 19801);
    EXPECT_EQ(defaults.integer("s"), 0);
    EXPECT_EQ(defaults.integer("d"), 2);
    EXPECT_EQ(defaults.integer("missing"), 0);
    EXPECT_EQ(defaults.string("s"), std::optional<std::string>("19801"));
    EXPECT_FALSE(defaults.string("i"));
    defaults.remove("b");
    EXPECT_FALSE(defaults.object("b"));
}

TEST(QSettingsUserDefaults, KindsSurviveANewProcess) {
    TempDir dir;
    const auto file = dir.path() / "Tavlin" / "settings.conf";
    const pid_t pid = ::fork();
    if (pid == 0) {
        QSettingsUserDefaults writer(file);
        writer.setBool("TLAllowRemoteScreenshots", false);
        writer.setString("TLAllowRemoteFileBrowsing", "false");
        writer.setInteger("TLPreferredTCPPortV1", 40000);
        writer.setString("CVScreenCapturePreferenceV2", "clipboardOnly");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QSettingsUserDefaults reader(file);
    EXPECT_EQ(reader.object("TLAllowRemoteScreenshots"), std::optional<DefaultsValue>(false));
    EXPECT_EQ(reader.object("TLAllowRemoteFileBrowsing"), std::optional<DefaultsValue>(std::string("false")));
    EXPECT_EQ(reader.object("TLPreferredTCPPortV1"), std::optional<DefaultsValue>(int64_t{40000}));
    EXPECT_EQ(reader.string("CVScreenCapturePreferenceV2"), std::optional<std::string>("clipboardOnly"));
    EXPECT_FALSE(reader.object("never-written"));
}

TEST(QSettingsUserDefaults, DefaultFileFollowsXDGConfigHome) {
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config-test", 1);
    EXPECT_EQ(QSettingsUserDefaults::defaultFile("com.example.app"),
              std::filesystem::path("/tmp/xdg-config-test/Tavlin/com.example.app.conf"));
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tavlin
