// Stopping texts: a release or the removal of the sending phone in the middle of typing, over a
// recording poster whose posts can trigger the stop at an exact point, and a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "TavlinMac/services/clipboard_service.h"
#include "tests/injection/key_rig.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Holds the key lane until the promise is kept, so that texts queue up behind the first as they do
// behind a long one.
std::shared_ptr<std::promise<void>> holdKeyLane(InjectionEngine& engine) {
    auto gate = std::make_shared<std::promise<void>>();
    engine.keyLane().async([opened = gate->get_future().share()] { opened.wait(); });
    return gate;
}

// Runs `stop` once, on the key lane, right after the poster took the `n`th key down.
void stopAtKeyDown(KeyRig& keys, int n, std::function<void()> stop) {
    auto downs = std::make_shared<int>(0);
    keys.rig.poster->setAfterPost([downs, n, stop = std::move(stop)](const PostedEvent& posted) {
        const auto* key = std::get_if<KeyEvent>(&posted.event);
        if (key && key->type == EventType::keyDown && ++*downs == n) stop();
    });
}

// The key downs posted, each as its text or "#" and its key code.
std::vector<std::string> keyDowns(const FakeEventPoster& poster) {
    std::vector<std::string> out;
    for (const PostedEvent& posted : poster.events()) {
        const auto* key = std::get_if<KeyEvent>(&posted.event);
        if (!key || key->type != EventType::keyDown) continue;
        out.push_back(key->unicodeText ? *key->unicodeText : "#" + std::to_string(key->keyCode));
    }
    return out;
}

std::vector<std::string> keyDowns(KeyRig& keys) {
    keys.engine().waitUntilIdle();
    return keyDowns(*keys.rig.poster);
}

std::string stoppedLine(int characters, int texts) {
    return "typing stopped: " + std::to_string(characters) + " characters dropped from " +
           std::to_string(texts) + (texts == 1 ? " text" : " texts");
}

TEST(TextStop, AReleaseStopsEachWayOfTypingAtItsNextStepAndCountsWhatWasLeft) {
    enum class Mode { desktop, locked, secureInput };
    struct Case {
        const char* name;
        Mode mode;
        int backspaces;
        std::string text;
        bool pressReturn;
        int stopAtDown;
        size_t posterDrops;  // what the poster says it dropped of a bracket the cancel came into
        std::vector<std::string> typed;
        std::vector<std::string> textCalls;
        int dropped;
    };
    // clang-format off
    const std::vector<Case> cases = {
        // The chunk under way may lose characters in the poster; no later chunk goes, nor Return.
        {"unicode chunks", Mode::desktop, 0, "abcdefghijklmnopqrst", true, 2, 3, {"abcd", "efgh"},
         {"BEGIN abcdefghijklmnopqrst", "CANCEL", "END 3"}, 20 - 8 + 3},
        {"lines", Mode::desktop, 0, "ab\ncd\r\nef", false, 2, 0, {"ab", "#36"},
         {"BEGIN ab\ncd\r\nef", "CANCEL", "END 0"}, 8 - 3},
        {"key codes", Mode::locked, 0, "abc中de", false, 2, 0, {"#0", "#11"}, {"CANCEL"}, 6 - 2},
        {"a character without a key", Mode::locked, 0, "abc中de", false, 4, 1, {"#0", "#11", "#8", "中"},
         {"BEGIN 中", "CANCEL", "END 1"}, 6 - 4 + 1},
        {"mixed", Mode::secureInput, 0, "ab中cd", false, 1, 0, {"#0"}, {"CANCEL"}, 5 - 1},
        // The batch under way ends; the text after the backspaces never starts.
        {"backspaces", Mode::desktop, 100, "xyz", true, 1, 0, std::vector<std::string>(40, "#51"), {"CANCEL"},
         3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRig keys;
        keys.rig.session->setLocked(c.mode == Mode::locked);
        keys.rig.session->setSecureInput(c.mode == Mode::secureInput);
        keys.rig.poster->setDroppedOnCancel(c.posterDrops);
        stopAtKeyDown(keys, c.stopAtDown, [&] { keys.engine().releaseAll(); });
        keys.engine().typeDelta(c.backspaces, c.text, c.pressReturn, "phone-a");
        EXPECT_EQ(keyDowns(keys), c.typed);
        EXPECT_EQ(keys.rig.poster->textCalls(), c.textCalls);
        EXPECT_THAT(keys.typingLog->lines(), ElementsAre(stoppedLine(c.dropped, 1)));
    }
}

TEST(TextStop, AStopReachesTheTextsSentBeforeItFromThePhonesItConcerns) {
    struct Case {
        const char* name;
        std::function<void(InjectionEngine&)> stop;
        std::vector<std::string> typed;
        std::vector<std::string> log;
        bool cancelled;
    };
    const std::vector<Case> cases = {
        {"release", [](InjectionEngine& e) { e.releaseAll(); }, {"abcd"}, {stoppedLine(4 + 4 + 4, 3)}, true},
        {"removal of the typing phone",
         [](InjectionEngine& e) { e.stopTextsOf("phone-a"); },
         {"abcd", "mnop"},
         {stoppedLine(4 + 4, 2)},
         true},
        // The cancel would land in the typing phone's text: it is never sent for another phone's.
        {"removal of a phone with a queued text",
         [](InjectionEngine& e) { e.stopTextsOf("phone-b"); },
         {"abcd", "efgh", "ijkl"},
         {stoppedLine(4, 1)},
         false},
        {"removal of a phone without texts",
         [](InjectionEngine& e) { e.stopTextsOf("phone-c"); },
         {"abcd", "efgh", "ijkl", "mnop"},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRig keys;
        const auto gate = holdKeyLane(keys.engine());
        keys.engine().typeDelta(0, "abcdefgh", false, "phone-a");
        keys.engine().typeDelta(0, "ijkl", false, "phone-a");
        keys.engine().typeDelta(0, "mnop", false, "phone-b");
        stopAtKeyDown(keys, 1, [&] { c.stop(keys.engine()); });
        gate->set_value();
        EXPECT_EQ(keyDowns(keys), c.typed);
        EXPECT_EQ(keys.typingLog->lines(), c.log);
        if (c.cancelled) {
            EXPECT_THAT(keys.rig.poster->textCalls(), Contains("CANCEL"));
        } else {
            EXPECT_THAT(keys.rig.poster->textCalls(), Not(Contains("CANCEL")));
        }

        // What the phones send after the stop is typed in full.
        keys.rig.poster->setAfterPost(nullptr);
        keys.mark();
        keys.engine().typeDelta(0, "after", false, "phone-a");
        keys.engine().typeDelta(0, "more", false, "phone-b");
        EXPECT_THAT(keyDowns(keys), ElementsAre("afte", "r", "more"));
        EXPECT_EQ(keys.typingLog->lines(), c.log);
    }
}

TEST(TextStop, APacketsTextBelongsToItsSender) {
    KeyRig keys;
    stopAtKeyDown(keys, 1, [&] { keys.engine().stopTextsOf("phone-a"); });
    keys.engine().handlePacket(CVPacket::typeDelta{0, "abcdefgh", false}, "phone-a");
    EXPECT_THAT(keyDowns(keys), ElementsAre("abcd"));
    EXPECT_THAT(keys.typingLog->lines(), ElementsAre(stoppedLine(4, 1)));
}

// Takes every text, running `during` while it writes.
struct StoppingClipboard final : ClipboardService {
    bool writeString(const std::string& text, double) override {
        writes.push_back(text);
        if (during) during();
        return true;
    }
    std::function<void()> during;
    std::vector<std::string> writes;
};

TEST(TextStop, AnApiTextIsNeitherWrittenNorPastedAfterARelease) {
    {
        SCOPED_TRACE("queued");
        KeyRig keys;
        auto clipboard = std::make_shared<StoppingClipboard>();
        const auto gate = holdKeyLane(keys.engine());
        keys.engine().typeText("héllo", clipboard, "phone-a");
        keys.engine().releaseAll();
        gate->set_value();
        EXPECT_THAT(keyDowns(keys), IsEmpty());
        EXPECT_THAT(clipboard->writes, IsEmpty());
        EXPECT_THAT(keys.typingLog->lines(), ElementsAre(stoppedLine(5, 1)));
    }
    {
        SCOPED_TRACE("while the clipboard is written");
        KeyRig keys;
        auto clipboard = std::make_shared<StoppingClipboard>();
        clipboard->during = [&] { keys.engine().releaseAll(); };
        keys.engine().typeText("héllo", clipboard, "phone-a");
        EXPECT_THAT(keyDowns(keys), IsEmpty());
        EXPECT_THAT(clipboard->writes, ElementsAre("héllo"));
        EXPECT_THAT(keys.typingLog->lines(), ElementsAre(stoppedLine(5, 1)));
    }
}

TEST(TextStop, QuittingDoesNotWaitForTheTextToEnd) {
    KeyRig keys;
    std::promise<void> reached;
    std::promise<void> resume;
    auto resumed = resume.get_future().share();
    stopAtKeyDown(keys, 1, [&reached, resumed] {
        reached.set_value();
        resumed.wait();
    });
    keys.engine().typeDelta(0, std::string(4000, 'x'), false, "phone-a");
    reached.get_future().wait();
    // The engine goes on another thread while the lane is inside the first chunk.
    std::thread quit([&keys] { keys.rig.engine.reset(); });
    const bool cancelled = waitUntil([&] {
        const std::vector<std::string> calls = keys.rig.poster->textCalls();
        return std::find(calls.begin(), calls.end(), "CANCEL") != calls.end();
    });
    resume.set_value();
    quit.join();
    ASSERT_TRUE(cancelled);
    EXPECT_THAT(keyDowns(*keys.rig.poster), ElementsAre("xxxx"));
    EXPECT_THAT(keys.typingLog->lines(), ElementsAre(stoppedLine(4000 - 4, 1)));
}

}  // namespace
}  // namespace tavlin
