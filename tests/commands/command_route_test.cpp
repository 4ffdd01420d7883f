#include <gtest/gtest.h>

#include "tests/commands/command_fixture.h"

namespace tavlin {
namespace {

struct WordCase {
    const char* name;
    QueryItems query;
    std::vector<std::string> calls;
    int status = 200;
    const char* error = nullptr;
};

class CommandRouteTest : public CommandTest {};

TEST_F(CommandRouteTest, CommandWordsRunTheirCallsWithTheirValueRules) {
    const std::vector<WordCase> cases = {
        {"word in capitals", {{"c", "MOVE"}, {"dx", "3"}}, {"move none 1 3 0"}},
        {"gain and merged samples",
         {{"c", "move"}, {"dx", "1.5"}, {"dy", "-2"}, {"g", "2"}, {"npack", "4"}},
         {"move 2 4 1.5 -2"}},
        {"unparsable gain and count",
         {{"c", "move"}, {"g", "fast"}, {"npack", "2.5"}, {"dx", "x"}},
         {"move none 1 0 0"}},
        {"count beyond any integer", {{"c", "move"}, {"npack", "99999999999999999999"}}, {"move none 1 0 0"}},
        {"drag has its own gain", {{"c", "drag"}, {"dx", "+4"}}, {"move 1.6 1 4 0"}},
        {"gotoxy posts a move", {{"c", "gotoxy"}, {"x", "10"}, {"y", "20"}}, {"goto 1 10 20"}},
        {"jump places silently", {{"c", "jump"}, {"x", "1e2"}}, {"goto 0 100 0"}},
        {"scroll", {{"c", "scroll"}, {"dx", "1"}, {"dy", "-3"}}, {"scroll 1 -3"}},
        {"scrub phase above 4 flicks", {{"c", "mediascrub"}, {"p", "9"}}, {"scrub 0 0 1"}},
        {"scrub phase and precision",
         {{"c", "mediascrub"}, {"p", "2"}, {"dx", "5"}, {"pr", "no"}},
         {"scrub 2 5 1"}},
        {"zoom rounds half away", {{"c", "zoom"}, {"d", "2.5"}}, {"zoom 3"}},
        {"zoom clamps", {{"c", "zoom"}, {"d", "-250"}}, {"zoom -100"}},
        {"zoom ignores nan", {{"c", "zoom"}, {"d", "nan"}}, {"zoom 0"}},
        {"click button any case", {{"c", "click"}, {"b", "Right"}, {"n", "2"}}, {"click right 2 none"}},
        {"unknown button is left", {{"c", "click"}, {"b", "thumb"}}, {"click left 1 none"}},
        {"click state passes", {{"c", "click"}, {"k", "3"}, {"n", "x"}}, {"click left 1 3"}},
        {"down", {{"c", "down"}, {"b", "MIDDLE"}}, {"down middle"}},
        {"up", {{"c", "up"}}, {"up left"}},
        {"ret", {{"c", "ret"}}, {"key return 1"}},
        {"esc restarts the assistant watch", {{"c", "esc"}}, {"key esc 1", "siri.restart"}},
        {"text", {{"c", "text"}, {"t", "hi there"}}, {"typeText hi there"}},
        {"type with nothing to do", {{"c", "type"}}, {}, 400, "empty type"},
        {"type return in any case", {{"c", "type"}, {"k", "RETURN"}}, {"typeDelta 0 [] 1"}},
        {"type backspaces and text", {{"c", "type"}, {"b", "2"}, {"t", "ab"}}, {"typeDelta 2 [ab] 0"}},
        {"space steps clamp to 16", {{"c", "space"}, {"n", "40"}}, {"ui.space 1 16"}},
        {"space steps below 1", {{"c", "space"}, {"n", "0"}}, {"ui.space 1 1"}},
        {"space left by three", {{"c", "space"}, {"dir", "-1"}, {"n", "3"}}, {"ui.space -1 3"}},
        {"space direction rounds away", {{"c", "space"}, {"dir", "-0.5"}}, {"ui.space -1 1"}},
        {"alttab", {{"c", "alttab"}, {"dir", "-2"}}, {"ui.appswitch -2"}},
        {"nav back at 0", {{"c", "nav"}, {"dir", "0"}}, {"key cmd+[ 1"}},
        {"nav forward", {{"c", "nav"}, {"dir", "1"}}, {"key cmd+] 1"}},
        {"nav default forward", {{"c", "nav"}}, {"key cmd+] 1"}},
        {"winact scale", {{"c", "winact"}, {"dx", "2"}, {"f", "bad"}}, {"ui.windrag 2 0 1"}},
        {"winresize", {{"c", "winresize"}, {"dw", "5"}, {"dh", "-5"}}, {"ui.winresize 5 -5"}},
        {"close", {{"c", "close"}}, {"ui.window close"}},
        {"releaseall", {{"c", "releaseall"}}, {"releaseAll"}},
        {"unknown word", {{"c", "Bogus"}}, {}, 400, "unknown cmd bogus"},
        {"missing c", {}, {}, 400, "missing c"},
        {"empty c", {{"c", ""}}, {}, 400, "missing c"},
        {"lock is a system action", {{"c", "lock"}}, {"power.lock"}},
        {"space_left with a value", {{"c", "space_left"}, {"v", "3"}}, {"ui.space -1 3"}},
        {"cam_stop disable flag", {{"c", "cam_stop"}, {"disable", "1"}}, {"cam.disable"}},
        {"cam_stop argument wins", {{"c", "cam_stop"}, {"disable", "1"}, {"a", "x"}}, {"cam.pause"}},
        {"value from the first number", {{"c", "key"}, {"a", "x"}, {"v", "no"}, {"r", "3"}}, {"key x 3"}},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        const HTTPResponse response = command(c.query);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(calls(), c.calls);
        const nlohmann::json body = json(response);
        if (c.error) {
            EXPECT_EQ(body["ok"], false);
            EXPECT_EQ(body["error"], c.error);
        } else {
            EXPECT_EQ(body["ok"], true) << body.dump();
        }
    }
}

TEST_F(CommandRouteTest, TextsAreTypedForThePhoneThatSignedTheRequest) {
    struct Case {
        const char* name;
        QueryItems query;
        std::optional<std::string> deviceID;
        std::string sender;
    };
    const std::vector<Case> cases = {
        {"type", {{"c", "type"}, {"t", "ab"}}, "phone-a", "phone-a"},
        {"text", {{"c", "text"}, {"t", "ab"}}, "phone-b", "phone-b"},
        {"an unsigned request", {{"c", "type"}, {"k", "return"}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->textSenders.withLock([](std::vector<std::string>& senders) { senders.clear(); });
        HttpRouteRequest r = request("GET", c.query);
        r.deviceID = c.deviceID;
        EXPECT_EQ(answerOf(context(), r).statusCode, 200);
        EXPECT_EQ(engine->textSenders.snapshot(), std::vector<std::string>{c.sender});
    }
}

TEST_F(CommandRouteTest, ACoordinateThatIsNoFiniteNumberReachesTheEngineAndTextThatIsNoNumberIsTheDefault) {
    // One field of each word takes the value; "%" in the expected call is where it lands.
    struct Field {
        const char* word;
        const char* key;
        QueryItems others;
        std::string call;
    };
    const std::vector<Field> fields = {
        {"move", "dx", {{"dy", "4"}}, "move none 1 % 4"},
        {"move", "dy", {{"dx", "4"}, {"g", "2"}}, "move 2 1 4 %"},
        {"drag", "dy", {{"dx", "3"}}, "move 1.6 1 3 %"},
        {"gotoxy", "x", {{"y", "10"}}, "goto 1 % 10"},
        {"jump", "y", {{"x", "5"}}, "goto 0 5 %"},
        {"scroll", "dx", {{"dy", "-3"}}, "scroll % -3"},
        {"winact", "dy", {{"dx", "2"}}, "ui.windrag 2 % 1"},
        {"winresize", "dw", {{"dh", "-5"}}, "ui.winresize % -5"},
        {"winresize", "dh", {{"dw", "5"}}, "ui.winresize 5 %"},
    };
    // The value, absent for a missing field, and what the engine is handed.
    const std::vector<std::pair<std::optional<std::string>, std::string>> values = {
        {"nan", "nan"},   {"NaN", "nan"},      {"inf", "inf"},  {"-Infinity", "-inf"},
        {"1e400", "inf"}, {"-1e400", "-inf"},  {"abc", "0"},    {"0x10", "0"},
        {"", "0"},        {std::nullopt, "0"}, {"1e-400", "0"}, {"7", "7"},
    };
    for (const Field& field : fields) {
        for (const auto& [value, handed] : values) {
            SCOPED_TRACE(std::string(field.word) + " " + field.key + "=" + value.value_or("(absent)"));
            QueryItems query = field.others;
            query["c"] = field.word;
            if (value) query[field.key] = *value;
            log->clear();
            const HTTPResponse response = command(query);
            EXPECT_EQ(response.statusCode, 200);
            EXPECT_EQ(json(response), nlohmann::json({{"ok", true}}));
            std::string call = field.call;
            call.replace(call.find('%'), 1, handed);
            EXPECT_EQ(calls(), std::vector<std::string>{call});
        }
    }
    // The other numbers of those words keep their own rules.
    log->clear();
    command({{"c", "move"}, {"dx", "1"}, {"g", "nan"}, {"npack", "inf"}});
    command({{"c", "winact"}, {"dx", "1"}, {"f", "nan"}});
    command({{"c", "mediascrub"}, {"dx", "nan"}, {"pr", "inf"}});
    EXPECT_EQ(calls(), (std::vector<std::string>{"move none 1 1 0", "ui.windrag 1 0 1", "scrub 0 0 1"}));
}

TEST_F(CommandRouteTest, PostedActionRunsAndAnInvalidBodyFallsBackToTheQuery) {
    HTTPResponse response =
        command({{"c", "ret"}}, "POST", R"({"action":"key","argument":"cmd+c","value":2})");
    EXPECT_EQ(calls(), std::vector<std::string>{"key cmd+c 2"});
    EXPECT_EQ(json(response)["ok"], true);

    for (const char* body : {R"({"action":"teleport"})", "not json", R"({"argument":"x"})"}) {
        SCOPED_TRACE(body);
        log->clear();
        response = command({{"c", "ret"}}, "POST", body);
        EXPECT_EQ(calls(), std::vector<std::string>{"key return 1"});
    }
    // A GET body is not read.
    log->clear();
    command({{"c", "ret"}}, "GET", R"({"action":"key","argument":"a"})");
    EXPECT_EQ(calls(), std::vector<std::string>{"key return 1"});
}

TEST_F(CommandRouteTest, RestrictedInputRefusesTypingButLetsShortcutsPass) {
    engine->security.withLock([](SessionSecurityState& s) { s.isScreenLocked = true; });
    struct Case {
        QueryItems query;
        bool refused;
    };
    const std::vector<Case> cases = {
        {{{"c", "text"}, {"t", "secret"}}, true},
        {{{"c", "type"}, {"t", "a"}}, true},
        {{{"c", "key"}, {"a", "a"}}, true},
        {{{"c", "key"}, {"a", "shift+A"}}, true},
        {{{"c", "key"}, {"a", "space"}}, true},
        {{{"c", "key"}, {"a", "7"}}, true},
        {{{"c", "key"}, {"a", "é"}}, true},
        {{{"c", "key"}, {"a", "cmd+c"}}, false},
        {{{"c", "key"}, {"a", "ctrl+shift+a"}}, false},
        {{{"c", "key"}, {"a", "opt+e"}}, false},
        {{{"c", "key"}, {"a", "return"}}, false},
        {{{"c", "key"}, {"a", "esc"}}, false},
        {{{"c", "key"}, {"a", "cmd+é"}}, false},
        {{{"c", "move"}, {"dx", "1"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.at("c") + " " + (c.query.contains("a") ? c.query.at("a") : std::string()));
        log->clear();
        const HTTPResponse response = command(c.query);
        if (c.refused) {
            EXPECT_EQ(response.statusCode, 403);
            EXPECT_EQ(json(response)["error"], "encrypted_udp_required");
            EXPECT_TRUE(calls().empty());
        } else {
            EXPECT_EQ(response.statusCode, 200);
            EXPECT_FALSE(calls().empty());
        }
    }
    engine->security.withLock([](SessionSecurityState& s) { s = {}; });
    log->clear();
    EXPECT_EQ(command({{"c", "key"}, {"a", "a"}}).statusCode, 200);
    EXPECT_EQ(calls(), std::vector<std::string>{"key a 1"});
}

TEST_F(CommandRouteTest, AwaitedWordsAnswerWhatTheActionReported) {
    ui->forcedOutcome.withLock([](auto& o) { o = SystemActionOutcome{false, std::nullopt, "busy"}; });
    for (const char* word :
         {"multitask", "minimize", "showdesktop", "f11desktop", "close", "fullwin", "space"}) {
        SCOPED_TRACE(word);
        const HTTPResponse response = command({{"c", word}});
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(json(response)["ok"], false);
        EXPECT_EQ(json(response)["error"], "busy");
    }
    ui->forcedOutcome.withLock([](auto& o) { o.reset(); });
    EXPECT_EQ(json(command({{"c", "multitask"}}))["message"], "mission");
    EXPECT_EQ(json(command({{"c", "stagemanager"}}))["message"], "stage_manager_on");
    EXPECT_EQ(json(command({{"c", "ov"}}))["message"], "2");
}

TEST_F(CommandRouteTest, WindowBeginAndEditableAnswersCarryTheFrontApplication) {
    frontApp->setSnapshot({"org.example.Editor", "Editor", 42, "doc"});
    nlohmann::json body = json(command({{"c", "winbegin"}}));
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["can_move"], true);
    EXPECT_EQ(body["can_resize"], false);
    EXPECT_EQ(body["app_name"], "Editor");
    EXPECT_EQ(body["width"], 800);
    EXPECT_FALSE(body.contains("screen_width"));
    EXPECT_EQ(body["screen_height"], 900);
    EXPECT_FALSE(body.contains("title"));

    engine->editable.withLock(
        [](EditableCheckResult& r) { r = {true, true, "AXTextField", 42, "", true, false}; });
    body = json(command({{"c", "ed"}}));
    EXPECT_EQ(body["editable"], true);
    EXPECT_EQ(body["has_selection"], false);
    EXPECT_EQ(body["app_name"], "Editor");
    EXPECT_EQ(body["bundle_id"], "org.example.Editor");
    EXPECT_EQ(body["secure"], false);

    engine->editable.withLock(
        [](EditableCheckResult& r) { r = {true, false, "AXSecureTextField", 42, "", true, true}; });
    body = json(command({{"c", "ed"}}));
    EXPECT_EQ(body["app_name"], "");
    EXPECT_FALSE(body.contains("bundle_id"));
    EXPECT_EQ(body["secure"], true);

    EXPECT_EQ(json(command({{"c", "front"}}))["message"], "Editor");
}

}  // namespace
}  // namespace tavlin
