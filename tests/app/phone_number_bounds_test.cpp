// Every number a phone can put into a route, at the edges of what its text can say: each is answered
// with the route's own error or reaches its service within its range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/media/speaker/speaker_route.h"
#include "TavlinMac/overlays/eyedropper_route.h"
#include "TavlinMac/overlays/shield_route.h"
#include "TavlinMac/probes/sensory_route.h"
#include "TavlinMac/screenshots/shot_routes.h"
#include "TavlinMac/windows/window_routes.h"
#include "tests/app/phone_number_table.h"
#include "tests/app/sharing_routes_fixture.h"
#include "tests/commands/command_fixture.h"

namespace tavlin {
namespace {

// A recorded word without a "name=" before it.
std::string valueIn(std::string word) {
    if (const size_t equals = word.find('='); equals != std::string::npos) word.erase(0, equals + 1);
    return word;
}

// A recorded word as a number (flags are recorded as 0 and 1); absent for other words.
std::optional<double> numberIn(const std::string& recorded) {
    const std::string word = valueIn(recorded);
    if (word.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size()) return std::nullopt;
    return value;
}

// The pointer, scroll and window words hand a coordinate that reads as a number but not a finite one
// on as it is: the engine drops the whole action.
bool handsOnNonFinite(const NumberRow& row, const std::string& value) {
    static const std::set<std::string, std::less<>> words = {"move",   "drag",   "gotoxy",   "jump",
                                                             "scroll", "winact", "winresize"};
    static const std::set<std::string, std::less<>> keys = {"x", "y", "dx", "dy", "dw", "dh"};
    const auto word = row.query.find("c");
    const std::optional<double> coordinate = parseCoordinate(value);
    return row.path == "/api/v2/cmd" && word != row.query.end() && words.contains(word->second) &&
           keys.contains(row.key) && coordinate && !std::isfinite(*coordinate);
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

class PhoneNumberBoundsTest : public SharingRoutesTest {
  protected:
    void SetUp() override {
        SharingRoutesTest::SetUp();
        StoredShot shot;
        shot.id = "s00000001";
        shot.width = 1000;
        shot.height = 500;
        shot.byteCount = 2000;
        capture->addShot(shot);
        capture->setCaptureResult({shot, "sck", std::nullopt, {}});

        auto commands = std::make_shared<CommandContext>();
        commands->engine = std::make_shared<RecordingCommandEngine>(fakes.log);
        commands->systemInterface = std::make_shared<RecordingSystemInterface>(fakes.log);
        commands->bridges = std::make_shared<RecordingBridges>(fakes.log);
        commands->audio = fakes.systemAudioPowerService;
        commands->brightness = fakes.displayBrightnessService;
        commands->frontApp = fakes.frontAppMonitor;
        commands->hooks.activeDisplays = [] {
            return std::vector<ScreenInfo>{{9, 0, "screen", 1280, 800, 0, 0, 1, true}};
        };

        const auto inlineWork = [](std::function<void()> work) { work(); };
        ApiRouter::Services services = routerServices();
        addSharingRoutes(services, std::make_shared<const SharingContext>(context()), inlineWork);
        addCommandRoutes(services, commands, inlineWork);
        addFeatureRoutes(services, makeFeatureContext(server), inlineWork);
        router = std::make_shared<ApiRouter>(std::move(services));
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> lines = fakes.log->lines();
        for (std::string& line : capture->log.lines()) lines.push_back(std::move(line));
        return lines;
    }
};

TEST_F(PhoneNumberBoundsTest, EveryNumberAtItsEdgesIsAnsweredWithItsErrorOrABoundedCall) {
    for (const NumberRow& row : phoneNumberRows()) {
        for (const std::string& value : hostileNumbers) {
            const std::string name = describe(row, value);
            SCOPED_TRACE(name);
            const bool nonFinite = handsOnNonFinite(row, value);
            fakes.log->clear();
            capture->log.clear();
            const HTTPResponse response = route(numberRequest(row, value));

            // Answered, with a reply the phone reads.
            ASSERT_NE(response.statusCode, 0);
            if (response.contentType != "image/jpeg") {
                const nlohmann::json body = bodyJSON(response);
                ASSERT_TRUE(body.is_object()) << std::string(response.body.begin(), response.body.end());
                EXPECT_TRUE(body["ok"].is_boolean());
            }

            // Nothing anything was handed is unbounded.
            const std::vector<std::string> lines = recorded();
            for (const std::string& line : lines) {
                for (const std::string& word : wordsOf(line)) {
                    if (const std::optional<double> n = numberIn(word)) {
                        if (nonFinite && !std::isfinite(*n)) continue;
                        EXPECT_TRUE(std::isfinite(*n) && std::fabs(*n) <= InputBounds::motion.hi) << line;
                    }
                }
            }

            // The value reached its call within its range, or the route answered as it answers
            // what it cannot read.
            std::optional<std::string> reached;
            if (!row.call.empty()) {
                for (const std::string& line : lines) {
                    if (line.rfind(row.call, 0) == 0) reached = line;
                }
            }
            if (reached) {
                EXPECT_EQ(response.statusCode, 200);
                const std::vector<std::string> words = wordsOf(*reached);
                ASSERT_GT(words.size(), row.word) << *reached;
                const std::optional<double> n = numberIn(words[row.word]);
                if (nonFinite) {
                    EXPECT_TRUE(n && !std::isfinite(*n)) << *reached;
                } else if (n) {
                    EXPECT_GE(*n, row.range.lo) << *reached;
                    EXPECT_LE(*n, row.range.hi) << *reached;
                } else {
                    EXPECT_EQ(valueIn(words[row.word]), "none") << *reached;
                }
                continue;
            }
            // A number in a query reaches its call; only a text that is no number may not.
            EXPECT_TRUE(row.call.empty() || row.key.empty() || !parseNumber(value)) << "no call";
            if (response.statusCode != 200) {
                EXPECT_EQ(response.statusCode, row.refusalStatus);
                EXPECT_EQ(bodyJSON(response)["error"], row.refusal);
            }
        }
    }
}

// A few of the table's cases, to the exact value.
TEST_F(PhoneNumberBoundsTest, HugeValuesArriveAtTheEdgeTheirFeatureAnswersAsItsOwn) {
    struct Case {
        std::string path;
        std::string method;
        QueryItems query;
        std::string body;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"/api/v2/cmd",
         "GET",
         {{"c", "mediascrub"}, {"p", "2"}, {"dx", "1e300"}, {"pr", "-1e300"}},
         "",
         "scrub 2 100000 0.06"},
        {"/api/v2/cmd",
         "GET",
         {{"c", "move"}, {"dx", "-1e300"}, {"g", "1e300"}, {"npack", "9223372036854775807"}},
         "",
         "move 64 1000 -100000 0"},
        {"/api/v2/cmd", "GET", {{"c", "scroll"}, {"dy", "1e300"}}, "", "scroll 0 2000"},
        {"/api/v2/cmd",
         "GET",
         {{"c", "click"}, {"n", "9223372036854775807"}, {"k", "-5"}},
         "",
         "click left 3 1"},
        {"/api/v2/cmd", "GET", {{"c", "type"}, {"b", "100000"}}, "", "typeDelta 500 [] 0"},
        {"/api/v2/cmd", "GET", {{"c", "winact"}, {"f", "-1e300"}}, "", "ui.windrag 0 0 -2.8"},
        // "0x10" is no number: the default; "inf" is one, but not finite: the engine drops the move.
        {"/api/v2/cmd", "GET", {{"c", "gotoxy"}, {"x", "0x10"}, {"y", "inf"}}, "", "goto 1 0 inf"},
        {"/api/v2/cmd",
         "POST",
         {{"c", "ret"}},
         R"({"action":"vol_up","value":1e300})",
         "audio.adjustVolume 100"},
        {"/api/v2/vol", "POST", {}, R"({"delta":-1e300})", "audio.adjustVolume -1"},
        {"/api/v2/mixer",
         "POST",
         {},
         R"({"rail":"brightness","deltaSteps":-9000,"scalar":1e300})",
         "brightness.adjust -16 2"},
        {"/api/v2/shot/crop",
         "POST",
         {},
         R"({"id":"s00000001","x":1e300,"w":-1e300,"clip":false})",
         "crop s00000001 1 0 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        fakes.log->clear();
        capture->log.clear();
        HttpRouteRequest r = request(c.method, c.path, c.body);
        r.head.queryItems = c.query;
        r.deviceID = "phone";
        const HTTPResponse response = route(std::move(r));
        EXPECT_EQ(response.statusCode, 200);
        const std::vector<std::string> lines = recorded();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.call), lines.end())
            << ::testing::PrintToString(lines);
    }
}

TEST_F(PhoneNumberBoundsTest, ANumberReadAsAFlagIsSetByAnyValueButZero) {
    // The crop's "clip" and the frame's "show" read a number as "not 0".
    HTTPResponse response = post("/api/v2/shot/crop", R"({"id":"s00000001","clip":0.5})");
    EXPECT_EQ(bodyJSON(response)["clip"], true);
    response = post("/api/v2/shot/crop", R"({"id":"s00000001","clip":0})");
    EXPECT_EQ(bodyJSON(response)["clip"], false);

    const auto frame = [](const std::string& body) {
        return parseShotFramePayload(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    };
    EXPECT_TRUE(frame(R"({"show":0.5})")->show);
    EXPECT_TRUE(frame(R"({"show":-1e-300})")->show);
    EXPECT_FALSE(frame(R"({"show":0.0})")->show);
}

}  // namespace
}  // namespace tavlin
