// Splitting a desktop file's command line into arguments, as launching uses it.
#include <gtest/gtest.h>

#include "platform/posix/desktop_exec.h"

namespace tavlin {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopExecTest, SplitsByTheQuotingRulesAndDropsFieldCodes) {
    const struct {
        const char* exec;
        std::optional<Args> expected;
    } cases[] = {
        {"viewer %U", Args{"viewer"}},
        {"viewer --new-window %f %F %u %i %c %k %d %D %n %N %v %m", Args{"viewer", "--new-window"}},
        {"  /opt/tool   -a\t-b  ", Args{"/opt/tool", "-a", "-b"}},
        {R"("/opt/My Tools/run" "two words" --name="x y")",
         Args{"/opt/My Tools/run", "two words", "--name=x y"}},
        {R"(run "say \"hi\"" "\$HOME" "\`id\`" "back\\slash")",
         Args{"run", R"(say "hi")", "$HOME", "`id`", R"(back\slash)"}},
        {R"(run "" end)", Args{"run", "", "end"}},
        {"run 100%% --file=%f", Args{"run", "100%", "--file="}},
        // No shell: its characters are plain text.
        {"run ; rm -rf / | cat $(id) > out &",
         Args{"run", ";", "rm", "-rf", "/", "|", "cat", "$(id)", ">", "out", "&"}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"%U", std::nullopt},
        {R"(run "unterminated)", std::nullopt},
        {"run trailing%", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(splitDesktopExec(c.exec), c.expected) << c.exec;
}

}  // namespace
}  // namespace tavlin
