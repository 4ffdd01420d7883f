// Typing through the engine's own keyboard: backspaces, the three producers, the newline key of the
// front application and the delivery of API texts, over a recording poster and a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TavlinMac/services/clipboard_service.h"
#include "tests/injection/key_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The lines without their times.
std::vector<std::string> events(KeyRig& keys) {
    std::vector<std::string> out;
    for (const std::string& line : keys.timeline()) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

std::vector<std::string> tap(int key) {
    return {"KEY DOWN " + std::to_string(key) + " flags=0x0", "KEY UP " + std::to_string(key) + " flags=0x0"};
}

std::vector<std::string> unicode(const std::string& chunk) {
    return {"KEY DOWN 0 flags=0x0 text=\"" + chunk + "\"", "KEY UP 0 flags=0x0"};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const std::vector<std::string> shiftReturn = {"KEY FLAGS 56 flags=0x20000", "KEY DOWN 36 flags=0x20000",
                                              "KEY UP 36 flags=0x20000", "KEY FLAGS 56 flags=0x0"};

TEST(Typing, BackspacesAreCappedAndSentInBatchesOfForty) {
    for (const int count : {0, -3}) {
        KeyRig keys;
        keys.engine().typeDelta(count, "", false);
        EXPECT_THAT(keys.timeline(), IsEmpty()) << count;
    }
    KeyRig keys;
    keys.rig.session->setLocked(true);
    keys.engine().typeDelta(1000, "", false);
    const std::vector<std::string> lines = keys.timeline();
    ASSERT_EQ(lines.size(), 1000u);
    // Inside a batch the taps are the locked pause (10 ms) apart; batches are 6 ms apart.
    std::vector<int> batchStarts;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i + 1], "+0 KEY UP 51 flags=0x0");
        if (i == 0) continue;
        const std::string gap = lines[i].substr(0, lines[i].find(' '));
        if (gap == "+6")
            batchStarts.push_back(static_cast<int>(i / 2));
        else
            EXPECT_EQ(gap, "+10") << i;
    }
    EXPECT_THAT(batchStarts, ElementsAre(40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 440, 480));
    EXPECT_EQ(keys.elapsedMs(), 12 * 39 * 10 + 19 * 10 + 12 * 6);
}

TEST(Typing, BackspacesOutsideARestrictedSessionAreSixMillisecondsApart) {
    KeyRig keys;
    keys.engine().typeDelta(3, "", true);
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+0 KEY DOWN 51 flags=0x0", "+0 KEY UP 51 flags=0x0", "+6 KEY DOWN 51 flags=0x0",
                            "+0 KEY UP 51 flags=0x0", "+6 KEY DOWN 51 flags=0x0", "+0 KEY UP 51 flags=0x0",
                            "+0 KEY DOWN 36 flags=0x0", "+0 KEY UP 36 flags=0x0"));
}

TEST(Typing, UnicodeIsSentInChunksOfFourUnitsThatKeepSurrogatePairsTogether) {
    struct Case {
        std::string text;
        std::vector<std::string> chunks;
    };
    const std::vector<Case> cases = {
        {"abcdé", {"abcd", "é"}}, {"abc😀d", {"abc", "😀d"}}, {"a😀😀", {"a😀", "😀"}},
        {"😀😀😀", {"😀😀", "😀"}},     {"中文字", {"中文字"}},   {"e\u0301e\u0301e", {"e\u0301e\u0301", "e"}},
    };
    for (const Case& c : cases) {
        KeyRig keys;
        keys.engine().typeDelta(0, c.text, false);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            expected.push_back((i == 0 ? "+0" : "+2") + std::string(" KEY DOWN 0 flags=0x0 text=\"") +
                               c.chunks[i] + "\"");
            expected.push_back("+0 KEY UP 0 flags=0x0");
        }
        EXPECT_EQ(keys.timeline(), expected) << c.text;
    }
}

TEST(Typing, ALockedOrLoginSessionTypesByKeyCodesAndHandsOverWhatHasNoKey) {
    // A character no key types goes to the platform as text, in its place in the text.
    const std::vector<std::string> expected = {"+0 KEY FLAGS 56 flags=0x20000",
                                               "+3 KEY DOWN 0 flags=0x20000",
                                               "+3 KEY UP 0 flags=0x20000",
                                               "+3 KEY FLAGS 56 flags=0x0",
                                               "+9 KEY DOWN 49 flags=0x0",
                                               "+2 KEY UP 49 flags=0x0",
                                               "+9 KEY DOWN 11 flags=0x0",
                                               "+2 KEY UP 11 flags=0x0",
                                               "+9 KEY DOWN 0 flags=0x0 text=\"中\"",
                                               "+0 KEY UP 0 flags=0x0",
                                               "+9 KEY FLAGS 56 flags=0x20000",
                                               "+3 KEY DOWN 18 flags=0x20000",
                                               "+3 KEY UP 18 flags=0x20000",
                                               "+3 KEY FLAGS 56 flags=0x0"};
    {
        KeyRig keys;
        keys.rig.session->setLocked(true);
        keys.engine().typeDelta(0, "A b中!", false);
        EXPECT_EQ(keys.timeline(), expected);
        EXPECT_EQ(keys.elapsedMs(), 18 + 11 + 11 + 9 + 18);
    }
    KeyRig login(true);
    login.engine().typeDelta(0, "A b中!", false);
    EXPECT_EQ(login.timeline(), expected);
}

TEST(Typing, KeyCodeTypingFollowsTheSelectedLayout) {
    auto layout = std::make_shared<FakeKeyboardLayout>("de", FakeKeyboardLayout::germanKeys());
    KeyRig keys(false, layout);
    keys.engine().keyboardLayoutResolver()->currentMap();  // filled on this, the main thread
    keys.rig.session->setLocked(true);
    // [ sits at another level on this layout: the key at its US place (ü here) is not pressed, the
    // character is handed over as text. The control keys are where they always are.
    keys.engine().typeDelta(0, "zy[\tü", false);
    EXPECT_EQ(events(keys), concat({tap(16), tap(6), unicode("["), tap(48), tap(33)}));
}

TEST(Typing, LineBreaksBecomeTheFrontApplicationsNewlineKey) {
    struct Case {
        std::optional<RunningApplication> front;
        std::vector<std::string> newline;
    };
    const std::vector<std::string> optionReturn = {"KEY FLAGS 58 flags=0x80000", "KEY DOWN 36 flags=0x80000",
                                                   "KEY UP 36 flags=0x80000", "KEY FLAGS 58 flags=0x0"};
    const std::vector<Case> cases = {
        {RunningApplication{"org.mozilla.firefox", "Firefox", 42}, shiftReturn},
        {RunningApplication{"com.microsoft.excel", "Microsoft Excel", 43}, optionReturn},
        {RunningApplication{"org.gnome.gedit", "Text Editor", 44}, tap(36)},
        {std::nullopt, tap(36)},
    };
    for (const Case& c : cases) {
        KeyRig keys;
        keys.rig.workspace->setFrontmost(c.front);
        keys.engine().typeDelta(0, "one\ntwo", false);
        EXPECT_EQ(events(keys), concat({unicode("one"), c.newline, unicode("two")}));
        if (c.front) {
            EXPECT_THAT(keys.hookLines(), ElementsAre("frontWindowTitle " + std::to_string(c.front->pid)));
        }
    }
    // The window title takes part: a spreadsheet in the office suite gets option+Return.
    KeyRig office;
    office.rig.workspace->setFrontmost(RunningApplication{"com.kingsoft.wpsoffice.mac", "WPS Office", 7});
    office.actions->title = "budget.xlsx";
    office.engine().typeDelta(0, "a\nb", false);
    EXPECT_EQ(events(office), concat({unicode("a"), optionReturn, unicode("b")}));
}

TEST(Typing, EveryLineBreakPressesTheNewlineKeyOnce) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a\n\nb", concat({unicode("a"), shiftReturn, shiftReturn, unicode("b")})},
        {"a\r\nb\rc", concat({unicode("a"), shiftReturn, unicode("b"), shiftReturn, unicode("c")})},
        {"a\u2028", concat({unicode("a"), shiftReturn})},
        {"\n", shiftReturn},
    };
    for (const Case& c : cases) {
        KeyRig keys;
        keys.rig.workspace->setFrontmost(RunningApplication{"org.mozilla.firefox", "Firefox", 42});
        keys.engine().typeDelta(0, c.text, false);
        EXPECT_EQ(events(keys), c.expected) << c.text;
    }
    // After a newline press the lane rests 6 ms.
    KeyRig keys;
    keys.engine().typeDelta(0, "\nb", false);
    EXPECT_THAT(keys.timeline(), ElementsAre("+0 KEY DOWN 36 flags=0x0", "+0 KEY UP 36 flags=0x0",
                                             "+6 KEY DOWN 0 flags=0x0 text=\"b\"", "+0 KEY UP 0 flags=0x0"));
    // At a locked screen a line break is a plain Return whatever the application.
    KeyRig locked;
    locked.rig.workspace->setFrontmost(RunningApplication{"org.mozilla.firefox", "Firefox", 42});
    locked.rig.session->setLocked(true);
    locked.engine().typeDelta(0, "a\r\nb", false);
    EXPECT_EQ(events(locked), concat({tap(0), tap(36), tap(11)}));
}

TEST(Typing, SecureInputTypesWhatHasAKeyByKeyCodeAndTheRestAsUnicodeInOrder) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"中文\nabc", concat({unicode("中文"), tap(36), tap(0), tap(11), tap(8)})},
        {"ab中c", concat({tap(0), tap(11), unicode("中"), tap(8)})},
        {"é\r\n\u2029x", concat({unicode("é"), tap(36), tap(36), tap(7)})},
        {"\t😀", concat({tap(48), unicode("😀")})},
    };
    for (const Case& c : cases) {
        KeyRig keys;
        keys.rig.session->setSecureInput(true);
        keys.engine().typeDelta(0, c.text, false);
        EXPECT_EQ(events(keys), c.expected) << c.text;
    }
    // The newline key is still the application's.
    KeyRig keys;
    keys.rig.session->setSecureInput(true);
    keys.rig.workspace->setFrontmost(RunningApplication{"org.mozilla.firefox", "Firefox", 42});
    keys.engine().typeDelta(2, "ö\nö", true);
    EXPECT_EQ(events(keys), concat({tap(51), tap(51), unicode("ö"), shiftReturn, unicode("ö"), tap(36)}));
}

struct RecordingClipboard final : ClipboardService {
    RecordingClipboard(bool accepts, std::shared_ptr<HookLog> log) : accepts(accepts), log(std::move(log)) {}
    bool writeString(const std::string& text, double timeout) override {
        log->add("writeString " + text + " " + num(timeout));
        return accepts;
    }
    bool accepts;
    std::shared_ptr<HookLog> log;
};

TEST(Typing, ApiTextIsPastedWhenTheClipboardTakesIt) {
    KeyRig keys;
    auto clipboard = std::make_shared<RecordingClipboard>(true, keys.log);
    keys.engine().typeText("héllo", clipboard);
    EXPECT_THAT(keys.hookLines(), ElementsAre("writeString héllo 1.5"));
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+10 KEY FLAGS 55 flags=0x100000", "+4 KEY DOWN 9 flags=0x100000",
                            "+4 KEY UP 9 flags=0x100000", "+4 KEY FLAGS 55 flags=0x0"));

    keys.mark();
    keys.engine().typeText("", clipboard);
    EXPECT_THAT(keys.hookLines(), IsEmpty());
    EXPECT_THAT(keys.timeline(), IsEmpty());
}

TEST(Typing, ApiTextIsTypedWhenTheSessionIsRestrictedOrTheClipboardFails) {
    {
        KeyRig keys;
        keys.engine().typeText("hi", std::make_shared<RecordingClipboard>(false, keys.log));
        EXPECT_THAT(keys.hookLines(), ElementsAre("writeString hi 1.5"));
        EXPECT_EQ(events(keys), unicode("hi"));
    }
    {
        KeyRig keys;
        keys.rig.session->setSecureInput(true);
        keys.engine().typeText("hi", std::make_shared<RecordingClipboard>(true, keys.log));
        EXPECT_THAT(keys.hookLines(), IsEmpty());
        EXPECT_EQ(events(keys), concat({tap(4), tap(34)}));
    }
    {
        KeyRig keys;
        keys.engine().typeText("hi", nullptr);
        EXPECT_EQ(events(keys), unicode("hi"));
    }
}

TEST(Typing, ATypeDeltaPacketIsTypedEndToEnd) {
    KeyRig keys;
    keys.engine().handlePacket(CVPacket::typeDelta{2, "hé😀", true});
    keys.engine().handlePacket(CVPacket::keyCombo{"cmd+a", 0});
    EXPECT_EQ(events(keys), concat({tap(51),
                                    tap(51),
                                    unicode("hé😀"),
                                    tap(36),
                                    {"KEY FLAGS 55 flags=0x100000", "KEY DOWN 0 flags=0x100000",
                                     "KEY UP 0 flags=0x100000", "KEY FLAGS 55 flags=0x0"}}));
}

TEST(Typing, OnlyASCIIWithAKeyIsKeyTypeable) {
    KeyRig keys;
    for (const uint32_t scalar : {uint32_t{'a'}, uint32_t{'~'}, uint32_t{'\n'}, uint32_t{0x7F}})
        EXPECT_TRUE(keys.engine().isKeyTypeable(scalar)) << scalar;
    for (const uint32_t scalar : {uint32_t{0x01}, uint32_t{0xE9}, uint32_t{0x4E2D}, uint32_t{0x1F600}})
        EXPECT_FALSE(keys.engine().isKeyTypeable(scalar)) << scalar;
}

}  // namespace
}  // namespace tavlin
