// The agent's command line: defaults overwritten by the four options, never a failure.
#include "TavlinMac/prelogin/pre_login_options.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavlin {
namespace {

const PreLoginOptions kDefaults{"/var/lib/Tavlin/users", 19801, 19802, true};

PreLoginOptions parsed(std::vector<std::string> tail) {
    tail.insert(tail.begin(), "/usr/bin/Tavlin");
    return parsePreLoginOptions(tail, kDefaults);
}

std::filesystem::path here(const char* name) {
    return std::filesystem::current_path() / name;
}

TEST(PreLoginOptionsTest, ReadsTheTable) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        PreLoginOptions expected;
    };
    const std::vector<Case> cases = {
        {"no options", {"--prelogin-agent"}, kDefaults},
        {"all four",
         {"--prelogin-agent", "--users-dir", "/tmp/u", "--tcp-port", "4000", "--udp-port", "4001",
          "--no-bonjour"},
         {"/tmp/u", 4000, 4001, false}},
        {"above 65535 rejected, then skipped", {"--tcp-port", "65536"}, kDefaults},
        {"65535 taken", {"--tcp-port", "65535"}, {kDefaults.usersDir, 65535, 19802, true}},
        {"leading plus", {"--tcp-port", "+80"}, {kDefaults.usersDir, 80, 19802, true}},
        {"minus before zeros gives 0", {"--udp-port", "-0"}, {kDefaults.usersDir, 19801, 0, true}},
        {"minus before a digit rejected", {"--udp-port", "-5"}, kDefaults},
        {"bare sign rejected", {"--tcp-port", "+"}, kDefaults},
        {"letters rejected", {"--tcp-port", "80a"}, kDefaults},
        {"empty value skipped",
         {"--tcp-port", "", "--no-bonjour"},
         {kDefaults.usersDir, 19801, 19802, false}},
        {"port 0 is any port", {"--tcp-port", "0"}, {kDefaults.usersDir, 0, 19802, true}},
        {"port option last", {"--udp-port"}, kDefaults},
        {"users-dir last", {"--users-dir"}, kDefaults},
        {"port then an option", {"--tcp-port", "--no-bonjour"}, {kDefaults.usersDir, 19801, 19802, false}},
        {"users-dir takes anything",
         {"--users-dir", "--no-bonjour"},
         {here("--no-bonjour"), 19801, 19802, true}},
        {"relative users-dir", {"--users-dir", "u"}, {here("u"), 19801, 19802, true}},
        {"repeats: the last wins",
         {"--tcp-port", "1", "--tcp-port", "2", "--no-bonjour", "--no-bonjour", "--users-dir", "/a",
          "--users-dir", "/b"},
         {"/b", 2, 19802, false}},
        {"unknown arguments skipped", {"-x", "4000", "--tcp-portx", "5"}, kDefaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.arguments), c.expected);
    }
}

}  // namespace
}  // namespace tavlin
