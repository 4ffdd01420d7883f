#include "TavlinMac/injection/shortcut_counterparts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/injection/key_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;

TEST(ShortcutCounterparts, ConventionalShortcutsBecomeTheKeysLinuxProgramsExpect) {
    struct Case {
        const char* spec;
        const char* elsewhere;
        const char* inTerminal;
    };
    const Case cases[] = {
        {"cmd+[", "opt+left", "opt+left"},
        {"cmd+]", "opt+right", "opt+right"},
        {" Command+Left ", "home", " Command+Left "},
        {"cmd+right", "end", "cmd+right"},
        {"cmd+up", "ctrl+home", "ctrl+home"},
        {"super+down", "ctrl+end", "ctrl+end"},
        {"option+left", "ctrl+left", "option+left"},
        {"alt+right", "ctrl+right", "alt+right"},
        {"opt+backspace", "ctrl+backspace", "opt+backspace"},
        {"Option+Delete", "ctrl+backspace", "Option+Delete"},
        {"cmd+shift+[", "ctrl+pageup", "ctrl+pageup"},
        {"shift+cmd+]", "ctrl+pagedown", "ctrl+pagedown"},
        // "{" is the shifted "[": the same combination.
        {"cmd+{", "ctrl+pageup", "ctrl+pageup"},
        // Everything else passes through the modifier map as it is.
        {"cmd+shift+left", "cmd+shift+left", "cmd+shift+left"},
        {"cmd+opt+left", "cmd+opt+left", "cmd+opt+left"},
        {"ctrl+left", "ctrl+left", "ctrl+left"},
        {"cmd+c", "cmd+c", "cmd+c"},
        {"left", "left", "left"},
        {"cmd+forwarddelete", "cmd+forwarddelete", "cmd+forwarddelete"},
        {"cmd+nosuchkey", "cmd+nosuchkey", "cmd+nosuchkey"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(shortcutForLinux(c.spec, [] { return false; }), c.elsewhere);
        EXPECT_EQ(shortcutForLinux(c.spec, [] { return true; }), c.inTerminal);
    }
}

TEST(ShortcutCounterparts, TheFrontApplicationIsAskedOnlyForWordAndLineKeys) {
    int asked = 0;
    const auto terminal = [&] {
        ++asked;
        return true;
    };
    for (const char* spec : {"cmd+[", "cmd+shift+]", "cmd+up", "cmd+c", "esc"})
        shortcutForLinux(spec, terminal);
    EXPECT_EQ(asked, 0);
    for (const char* spec : {"cmd+left", "opt+right", "opt+backspace"}) shortcutForLinux(spec, terminal);
    EXPECT_EQ(asked, 3);
}

// What reaches the poster: the counterpart's keys, or in a terminal the word key as the phone sent it.
TEST(ShortcutCounterparts, TheEnginePostsCounterpartsOfWhatThePhoneSends) {
    KeyRig keys;
    keys.rig.workspace->setFrontmost(RunningApplication{"org.gnome.TextEditor", "Text Editor", 40});
    keys.mark();
    keys.engine().keyCombo("cmd+left", 1);
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+0 KEY DOWN 115 flags=0x800000", "+0 KEY UP 115 flags=0x800000"));
    keys.mark();
    keys.engine().keyCombo("option+backspace", 1);
    EXPECT_THAT(keys.timeline(), ElementsAre("+0 KEY FLAGS 59 flags=0x40000", "+4 KEY DOWN 51 flags=0x40000",
                                             "+4 KEY UP 51 flags=0x40000", "+4 KEY FLAGS 59 flags=0x0"));

    keys.rig.workspace->setFrontmost(RunningApplication{"org.gnome.Terminal", "Terminal", 41});
    keys.mark();
    keys.engine().keyCombo("option+backspace", 1);
    EXPECT_THAT(keys.timeline(), ElementsAre("+0 KEY FLAGS 58 flags=0x80000", "+4 KEY DOWN 51 flags=0x80000",
                                             "+4 KEY UP 51 flags=0x80000", "+4 KEY FLAGS 58 flags=0x0"));
    // Back is no word key: a terminal gets Alt-Left as well.
    keys.mark();
    keys.engine().keyCombo("cmd+[", 1);
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+0 KEY FLAGS 58 flags=0x80000", "+4 KEY DOWN 123 flags=0xa80000",
                            "+4 KEY UP 123 flags=0xa80000", "+4 KEY FLAGS 58 flags=0x0"));
}

}  // namespace
}  // namespace tavlin
