// The computer's name: the machine-info file's pretty host name, else the host name.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/posix/posix_power.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

TEST(PosixPower, PrettyHostNameIsReadAsTheShellWouldReadTheFile) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"PRETTY_HOSTNAME=\"Ana's Laptop\"\n", "Ana's Laptop"},
        {"PRETTY_HOSTNAME='Say \"hi\"'\n", "Say \"hi\""},
        {"PRETTY_HOSTNAME=\"a \\\"quoted\\\" \\\\ name\"", "a \"quoted\" \\ name"},
        {"PRETTY_HOSTNAME=Two\\ words  \n", "Two words"},
        {"  PRETTY_HOSTNAME = \"  spaced  \"  \r\n", "  spaced  "},
        {"PRETTY_HOSTNAME=\"Café ☕\"\n", "Café ☕"},
        {"ICON_NAME=computer-laptop\nCHASSIS=laptop\nPRETTY_HOSTNAME=Mid\nDEPLOYMENT=x\n", "Mid"},
        {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second\n", "Second"},
        {"# PRETTY_HOSTNAME=Commented\n; PRETTY_HOSTNAME=Also\n", std::nullopt},
        {"PRETTY_HOSTNAME=\n", std::nullopt},
        {"PRETTY_HOSTNAME=\"   \"\n", std::nullopt},
        {"PRETTY_HOSTNAMEX=Other\nXPRETTY_HOSTNAME=Other\n", std::nullopt},
        {"PRETTY_HOSTNAME\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PosixPower::prettyHostName(c.text), c.name) << c.text;
    }
}

TEST(PosixPower, ComputerNameFallsBackToTheHostName) {
    TempDir dir;
    const auto file = dir.path() / "machine-info";
    PosixPower power({file, [] { return std::string("host-7"); }});

    EXPECT_EQ(power.computerName(), "host-7");  // no file
    std::ofstream(file) << "CHASSIS=desktop\n";
    EXPECT_EQ(power.computerName(), "host-7");
    std::ofstream(file) << "PRETTY_HOSTNAME=\"Living Room\"\n";
    EXPECT_EQ(power.computerName(), "Living Room");  // read afresh: a rename shows at once

    // The real host name, as the system gives it.
    PosixPower system({dir.path() / "absent", nullptr});
    EXPECT_EQ(system.computerName(), PosixPower::systemHostName());
    EXPECT_FALSE(PosixPower::systemHostName().empty());
}

}  // namespace
}  // namespace tavlin
