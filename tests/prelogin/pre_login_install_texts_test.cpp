// The texts the pre-login unlock installs, exactly, and the strict check that reads them back.
#include <gtest/gtest.h>

#include <functional>

#include "TavlinMac/prelogin/pre_login_install_texts.h"
#include "TavlinMac/prelogin/pre_login_service.h"
#include "tests/prelogin/pre_login_install_fixture.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

TEST(PreLoginTexts, TheMachinesTextsAreExact) {
    const auto paths = PreLoginInstallPaths::system();
    EXPECT_EQ(paths.sharedRoot(), fs::path("/var/lib/CorvanePro"));
    EXPECT_EQ(preLoginUnitText(paths),
              "[Unit]\n"
              "Description=Tavlin login-window agent\n"
              "X-Label=com.oxenfold.tavlin.mac.prelogin\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=/usr/local/libexec/tavlin/TavlinMac --prelogin-agent\n"
              "EnvironmentFile=/run/tavlin-prelogin/greeter.env\n"
              "Restart=on-failure\n"
              "RestartSec=3\n"
              "NoNewPrivileges=yes\n"
              "CapabilityBoundingSet=CAP_DAC_READ_SEARCH\n"
              "ProtectSystem=strict\n"
              "ReadWritePaths=-/var/lib/CorvanePro\n"
              "ProtectHome=read-only\n"
              "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n");
    EXPECT_EQ(greeterDropInText(paths),
              "# Tavlin: the login-window agent follows the greeter's display.\n"
              "[Seat:*]\n"
              "greeter-setup-script=/usr/local/libexec/tavlin/greeter-hook start\n"
              "session-setup-script=/usr/local/libexec/tavlin/greeter-hook stop\n");
    EXPECT_EQ(greeterHookText(paths),
              "#!/bin/sh\n"
              "# LightDM runs this as root around its greeter: \"start\" hands the greeter's display to the\n"
              "# login-window agent and restarts it, \"stop\" ends the agent when a user's session begins.\n"
              "# It always exits 0, so nothing here keeps a greeter or a session from starting.\n"
              "unit=com.oxenfold.tavlin.mac.prelogin.service\n"
              "env_file=/run/tavlin-prelogin/greeter.env\n"
              "case \"${1:-}\" in\n"
              "start)\n"
              "    (\n"
              "        set -eu\n"
              "        umask 077\n"
              "        display=${DISPLAY:-}\n"
              "        authority=${XAUTHORITY:-}\n"
              "        # Values the environment file could not carry as they stand are not handed on.\n"
              "        case \"$display$authority\" in\n"
              "            *\"\n"
              "\"* | *\\\"* | *\\'* | *\\\\*) exit 1 ;;\n"
              "        esac\n"
              "        mkdir -p \"${env_file%/*}\"\n"
              "        staged=\"$env_file.tmp.$$\"\n"
              "        rm -f \"$staged\"\n"
              "        printf 'DISPLAY=%s\\nXAUTHORITY=%s\\n' \"$display\" \"$authority\" > \"$staged\"\n"
              "        chmod 600 \"$staged\"\n"
              "        mv -f \"$staged\" \"$env_file\"\n"
              "    ) || true\n"
              "    systemctl restart \"$unit\" || true\n"
              "    ;;\n"
              "stop)\n"
              "    systemctl stop \"$unit\" || true\n"
              "    ;;\n"
              "esac\n"
              "exit 0\n");
}

// Where systemd's own checker is installed, it reads the unit without a complaint.
TEST(PreLoginTexts, SystemdReadsTheUnitWithoutComplaint) {
    if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    TempDir dir;
    auto paths = PreLoginInstallPaths::system();
    paths.agentCopy = "/usr/bin/true";  // it checks that the program exists
    paths.unit = dir.path() / paths.unitName();
    writeTextFile(paths.unit, preLoginUnitText(paths));
    const auto [status, output] = ChildProcess::run(
        {"/bin/sh", "-c", "systemd-analyze verify \"$1\" 2>&1", "sh", paths.unit.string()}, 60);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "");
}

TEST(PreLoginTexts, OddPathsAreQuotedSoNothingExpandsThem) {
    auto paths = PreLoginInstallPaths::system();
    paths.agentCopy = "/opt/it's a \"$(x)\" 100%\\/TavlinMac";
    paths.hook = "/opt/my hook's/greeter-hook";
    const auto unit = preLoginUnitText(paths);
    const auto execStart = unitSetting(unit, "Service", "ExecStart");
    ASSERT_TRUE(execStart);
    EXPECT_EQ(*execStart, "\"/opt/it's a \\\"$$(x)\\\" 100%%\\\\/TavlinMac\" --prelogin-agent");
    EXPECT_EQ(execStartWords(*execStart),
              (std::vector<std::string>{paths.agentCopy.string(), "--prelogin-agent"}));
    EXPECT_NE(greeterDropInText(paths).find("greeter-setup-script='/opt/my hook'\\''s/greeter-hook' start\n"),
              std::string::npos);
    EXPECT_EQ(shellWord("a'b"), "'a'\\''b'");
}

TEST(PreLoginTexts, ExecStartWordsRefuseWhatSystemdWouldExpand) {
    struct Case {
        const char* value;
        std::optional<std::vector<std::string>> words;
    };
    const Case cases[] = {
        {"/a/b --prelogin-agent", std::vector<std::string>{"/a/b", "--prelogin-agent"}},
        {"  /a/b\t--prelogin-agent  ", std::vector<std::string>{"/a/b", "--prelogin-agent"}},
        {"'/a b' x", std::vector<std::string>{"/a b", "x"}},
        {"/a/$HOME x", std::nullopt},
        {"/a/%h x", std::nullopt},
        {"\"/a/b x", std::nullopt},
        {"/a/b ; /bin/sh", std::nullopt},
        {"\"/a\"b x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(execStartWords(c.value), c.words) << c.value;
    EXPECT_EQ(unitSetting("[Service]\nExecStart=/a\nExecStart=/b\n", "Service", "ExecStart"), std::nullopt);
    EXPECT_EQ(unitSetting("[Service]\nExecStart=/a \\\n  x\n", "Service", "ExecStart"), std::nullopt);
    EXPECT_EQ(unitSetting("[Unit]\nExecStart=/a\n", "Service", "ExecStart"), std::nullopt);
}

class StrictCheckTest : public ::testing::Test {
  protected:
    void SetUp() override { layInstalled(paths); }

    bool installed() const {
        SystemPreLoginService::Options options;
        options.paths = paths;
        return SystemPreLoginService::create(options)->isUnitInstalled();
    }

    TempDir dir;
    PreLoginInstallPaths paths = pathsInRoot(dir.path() / "root");
};

TEST_F(StrictCheckTest, OnlyOurFilesOwnedByRootReadAsInstalled) {
    ASSERT_TRUE(installed());
    const std::string unit = preLoginUnitText(paths);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = unit;
        text.replace(text.find(from), from.size(), to);
        writeWithMode(paths.unit, text, 0644);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a third ExecStart word", [&] { replaced("--prelogin-agent", "--prelogin-agent --users-dir /tmp"); }},
        {"a foreign label", [&] { replaced("X-Label=com.oxenfold.tavlin.mac.prelogin", "X-Label=org.example"); }},
        {"another program", [&] { replaced(paths.agentCopy.string(), "/bin/sh"); }},
        {"a group-writable copy", [&] { ::chmod(paths.agentCopy.c_str(), 0775); }},
        {"a copy of another user", [&] { (void)::chown(paths.agentCopy.c_str(), 4242, 0); }},
        {"a copy that is a link", [&] {
             fs::remove(paths.agentCopy);
             fs::create_symlink("/bin/true", paths.agentCopy);
         }},
        {"a copy nobody may run", [&] { ::chmod(paths.agentCopy.c_str(), 0644); }},
        {"an others-writable parent", [&] { ::chmod(paths.agentCopy.parent_path().c_str(), 0757); }},
        {"a group-writable root", [&] { ::chmod(paths.trustRoot.c_str(), 0775); }},
        {"a missing drop-in", [&] { fs::remove(paths.dropIn); }},
        {"a changed drop-in", [&] { writeWithMode(paths.dropIn, "[Seat:*]\n", 0644); }},
        {"a changed hook", [&] { writeWithMode(paths.hook, "#!/bin/sh\nexit 0\n", 0755); }},
        {"an others-writable hook", [&] { ::chmod(paths.hook.c_str(), 0757); }},
        {"a missing unit", [&] { fs::remove(paths.unit); }},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_FALSE(installed()) << c.what;
        ::chmod(paths.trustRoot.c_str(), 0755);
        ::chmod(paths.agentCopy.parent_path().c_str(), 0755);
        fs::remove(paths.agentCopy);
        layInstalled(paths);
        ASSERT_TRUE(installed()) << "after " << c.what;
    }
}

}  // namespace
}  // namespace tavlin
