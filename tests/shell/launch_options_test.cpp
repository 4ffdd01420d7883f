// Launch options and the window decision at launch, as tables.
#include <gtest/gtest.h>

#include <limits>

#include "TavlinMac/shell/launch_decision.h"
#include "TavlinMac/shell/launch_options.h"

namespace tavlin {
namespace {

LaunchOptions parse(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "/usr/bin/TavlinMac");
    return LaunchOptions::parse(rest);
}

TEST(LaunchOptions, Table) {
    struct Case {
        std::vector<std::string> arguments;
        LaunchOptions expected;
    };
    auto with = [](auto&& fn) {
        LaunchOptions options;
        fn(options);
        return options;
    };
    const Case cases[] = {
        {{}, {}},
        {{"-cvTestPorts", "40000"}, with([](auto& o) { o.testTCPPort = 40000; })},
        {{"-cvTestPorts", "+40000"}, with([](auto& o) { o.testTCPPort = 40000; })},
        {{"-cvTestPorts", "0"}, {}},
        {{"-cvTestPorts", "-5"}, {}},
        {{"-cvTestPorts", "word"}, {}},
        {{"-cvTestPorts", "+"}, {}},
        {{"-cvTestPorts", ""}, {}},
        {{"-cvTestPorts", "12 "}, {}},
        {{"-cvTestPorts"}, {}},
        {{"-cvTestPorts", "9223372036854775807"},
         with([](auto& o) { o.testTCPPort = std::numeric_limits<int64_t>::max(); })},
        {{"-cvTestPorts", "9223372036854775808"}, {}},
        {{"-cvTestPorts", "-9223372036854775808"}, {}},
        // A value that does not read is looked at as an option itself.
        {{"-cvTestPorts", "-cvOpenOffscreen"}, with([](auto& o) { o.openOffscreen = true; })},
        {{"-cvStateDir", "-cvOpenOffscreen"}, with([](auto& o) { o.stateDir = "-cvOpenOffscreen"; })},
        {{"-cvStateDir", "rel/dir"}, with([](auto& o) { o.stateDir = "rel/dir"; })},
        {{"-cvSnapshotDir", "/tmp/shots"}, with([](auto& o) { o.snapshotDir = "/tmp/shots"; })},
        {{"-cvStateDir"}, {}},
        {{"-cvLang", "en"}, with([](auto& o) { o.languageOverride = AppLanguage::en; })},
        {{"-cvLang", "zh-Hans"}, with([](auto& o) { o.languageOverride = AppLanguage::zhHans; })},
        {{"-cvLang", "system"}, with([](auto& o) { o.languageOverride = AppLanguage::system; })},
        {{"-cvLang", "zh-hans"}, {}},
        {{"-cvLang", "fr"}, {}},
        {{"-cvLang", "-cvOpenOffscreen"}, with([](auto& o) { o.openOffscreen = true; })},
        {{"-cvTestPorts", "1", "-cvTestPorts", "2", "-cvTestPorts", "x"},
         with([](auto& o) { o.testTCPPort = 2; })},
        {{"-psn_0_1234", "-cvOpenOffscreen", "--background"}, with([](auto& o) { o.openOffscreen = true; })},
        {{"-CVTESTPORTS", "5"}, {}},
    };
    for (const auto& test : cases) {
        std::string joined;
        for (const auto& a : test.arguments) joined += "[" + a + "]";
        EXPECT_EQ(parse(test.arguments), test.expected) << joined;
    }
}

TEST(LaunchOptions, TestOverridesAndTheUDPPort) {
    EXPECT_FALSE(parse({}).hasTestOverrides());
    EXPECT_FALSE(parse({"-cvLang", "en"}).hasTestOverrides());
    EXPECT_TRUE(parse({"-cvTestPorts", "40000"}).hasTestOverrides());
    EXPECT_TRUE(parse({"-cvStateDir", "/tmp/x"}).hasTestOverrides());
    EXPECT_TRUE(parse({"-cvSnapshotDir", "/tmp/x"}).hasTestOverrides());
    EXPECT_TRUE(parse({"-cvOpenOffscreen"}).hasTestOverrides());

    EXPECT_EQ(parse({"-cvTestPorts", "40000"}).testUDPPort(), std::optional<int64_t>(40001));
    EXPECT_FALSE(parse({}).testUDPPort());
    // The largest port that reads has no successor: no UDP port rather than an overflow.
    EXPECT_FALSE(parse({"-cvTestPorts", "9223372036854775807"}).testUDPPort());
}

TEST(LaunchDecision, Table) {
    using D = LaunchWindowDecision;
    struct Case {
        std::vector<std::string> arguments;
        LaunchFacts facts;
        D expected;
    };
    const LaunchFacts plain{};
    const LaunchFacts backgroundReady{false, true, true, true};
    const LaunchFacts loginReady{true, false, true, true};
    const Case cases[] = {
        {{}, plain, D::openMainWindow},
        {{}, backgroundReady, D::menuBarOnly},
        {{}, loginReady, D::menuBarOnly},
        {{}, {false, true, false, true}, D::openMainWindow},  // not trusted
        {{}, {false, true, true, false}, D::openMainWindow},  // nothing paired
        {{}, {true, false, true, false}, D::openMainWindow},
        {{}, {true, true, true, true, false}, D::openMainWindow},  // no tray host to stay in
        {{"-cvLang", "en"}, plain, D::openMainWindow},
        {{"-cvTestPorts", "40000"}, plain, D::nothing},
        {{"-cvStateDir", "/tmp/s"}, backgroundReady, D::nothing},
        {{"-cvOpenOffscreen"}, plain, D::offscreenWindow},
        {{"-cvSnapshotDir", "/tmp/p", "-cvOpenOffscreen"}, plain, D::snapshotPages},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(decideLaunchWindow(parse(test.arguments), test.facts), test.expected)
            << test.arguments.size() << " arguments";
    }
    EXPECT_TRUE(hasArgument({"/bin/TavlinMac", "x", "--background"}, "--background"));
    EXPECT_FALSE(hasArgument({"/bin/TavlinMac", "--background-x", "x--prelogin-agent"}, "--background"));
    EXPECT_FALSE(
        hasArgument({"/bin/TavlinMac", "x--prelogin-agent", "--prelogin-agents"}, "--prelogin-agent"));
}

}  // namespace
}  // namespace tavlin
