#include <gtest/gtest.h>

#include "platform/displays.h"
#include "tests/api/command_fixture.h"
#include "tests/support/fake_displays.h"

namespace tavlin {
namespace {

class ControlRoutesTest : public CommandTest {
  protected:
    HTTPResponse volume(QueryItems query, std::string body = {}) {
        return handleVolume(context(),
                            request(body.empty() ? "GET" : "POST", std::move(query), std::move(body)));
    }
    HTTPResponse power(QueryItems query, std::string body = {}) {
        return handlePower(context(), request("POST", std::move(query), std::move(body)));
    }
    HTTPResponse mixer(std::string method, std::string body = {}) {
        return handleMixerControl(context(), request(std::move(method), {}, std::move(body)));
    }
};

TEST_F(ControlRoutesTest, VolumeReadsActionsLevelsMuteAndBodies) {
    struct Case {
        const char* name;
        QueryItems query;
        std::string body;
        std::vector<std::string> calls;
        int status = 200;
    };
    const std::vector<Case> cases = {
        {"action trimmed and lower-cased", {{"a", " UP \n"}}, "", {"audio.adjustVolume 0.0625"}},
        {"step as a percentage", {{"a", "up"}, {"d", "10"}}, "", {"audio.adjustVolume 0.1"}},
        {"step zero is the default", {{"a", "up"}, {"d", "0"}}, "", {"audio.adjustVolume 0.0625"}},
        {"unreadable step", {{"action", "down"}, {"delta", "x"}}, "", {"audio.adjustVolume -0.0625"}},
        {"infinite step", {{"a", "down"}, {"d", "inf"}}, "", {"audio.adjustVolume -0.0625"}},
        {"level as a percentage", {{"v", "50"}}, "", {"audio.setVolume 0.5 none 1"}},
        {"level 1.5 is a percentage", {{"set", "1.5"}}, "", {"audio.setVolume 0.015 none 1"}},
        {"negative level", {{"v", "-3"}}, "", {"audio.setVolume 0 none 1"}},
        {"nan level is no level", {{"v", "nan"}}, "", {}},
        {"a level wins over the action", {{"a", "mute"}, {"v", "0.4"}}, "", {"audio.setVolume 0.4 none 1"}},
        {"mute by word", {{"m", "TRUE"}}, "", {"audio.setVolume none 1 1"}},
        {"any other mute value unmutes", {{"m", "yes"}}, "", {"audio.setVolume none 0 1"}},
        {"body delta runs at once", {{"a", "status"}}, R"({"delta":-0.1})", {"audio.adjustVolume -0.1"}},
        {"body volume wins over delta",
         {},
         R"({"volume":30,"delta":0.5,"muted":1})",
         {"audio.setVolume 0.3 1 1"}},
        {"body action", {}, R"({"a":" Down "})", {"audio.adjustVolume -0.0625"}},
        {"query action wins", {{"a", "up"}}, R"({"action":"down"})", {"audio.adjustVolume 0.0625"}},
        {"body that is no object", {{"a", "up"}}, "[1,2]", {"audio.adjustVolume 0.0625"}},
        {"mute toggles", {{"a", "mute"}}, "", {"audio.toggleMute"}},
        {"unmute clears the device's mute", {{"a", "unmute"}}, "", {"audio.setMute 1 0"}},
        {"status reads only", {{"a", "get"}}, "", {}},
        {"set without a level", {{"a", "set"}}, "", {}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        const HTTPResponse response = volume(c.query, c.body);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(calls(), c.calls);
        if (c.status == 400) {
            EXPECT_EQ(json(response)["error"], "unknown volume action");
        }
    }
}

TEST_F(ControlRoutesTest, VolumeStatusAndUnmuteWithoutAnOutputDevice) {
    EXPECT_EQ(json(volume({}))["ok"], true);
    audio->setVolumeState({-1, 0, false});
    audio->setDefaultOutputDevice(std::nullopt);
    EXPECT_EQ(json(volume({}))["ok"], false);

    log->clear();
    volume({{"a", "unmute"}});
    EXPECT_EQ(calls(), std::vector<std::string>{"audio.mediaKey 7 1"});

    // A device that refuses while muted gets the key instead.
    audio->setDefaultOutputDevice(1);
    audio->setVolumeState({20, 0.2, true});
    audio->setMuteAccepted(false);
    log->clear();
    volume({{"a", "unmute"}});
    EXPECT_EQ(calls(), (std::vector<std::string>{"audio.setMute 1 0", "audio.mediaKey 7 1"}));
}

TEST_F(ControlRoutesTest, PowerTakesExactWordsOnly) {
    EXPECT_EQ(json(power({{"a", "Lock"}}))["message"], "lock");
    EXPECT_EQ(json(power({}, R"({"action":"SLEEP"})"))["message"], "sleep");
    EXPECT_EQ(json(power({{"action", ""}}, R"({"a":"lock"})"))["message"], "lock");
    EXPECT_EQ(calls(), (std::vector<std::string>{"power.lock", "power.sleep", "power.lock"}));

    log->clear();
    for (auto [query, body] : {std::pair<QueryItems, std::string>{{{"a", " lock"}}, ""},
                               {{{"a", "reboot"}}, ""},
                               {{}, R"({"action":7})"},
                               {{}, "lock"}}) {
        const HTTPResponse response = power(query, body);
        EXPECT_EQ(response.statusCode, 400);
        EXPECT_EQ(json(response)["error"], "unknown power action");
    }
    EXPECT_TRUE(calls().empty());

    powerAnswer.withLock([](HostCallResult& r) { r = {false, "the login manager refused"}; });
    const nlohmann::json refused = json(power({{"a", "lock"}}));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "the login manager refused");

    CommandContext noManager = context();
    noManager.hooks.performPower = nullptr;
    EXPECT_EQ(json(handlePower(noManager, request("GET", {{"a", "sleep"}})))["ok"], false);
}

TEST_F(ControlRoutesTest, MixerMovesRailsAndAlwaysAnswersTheState) {
    audio->setDefaultOutputDevice(std::nullopt);
    EXPECT_DOUBLE_EQ(json(mixer("GET"))["volume"].get<double>(), 0.5);
    audio->setDefaultOutputDevice(1);

    log->clear();
    const nlohmann::json muted = json(mixer("POST", R"({"rail":"Volume","scalar":0})"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"audio.setVolume 0 none 1", "audio.setMute 1 1"}));
    EXPECT_EQ(muted["muted"], true);
    EXPECT_EQ(muted["ok"], true);

    struct Case {
        std::string method;
        std::string body;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"POST", R"({"rail":"volume","scalar":0.5})", {"audio.setVolume 0.5 none 1", "audio.setMute 1 0"}},
        {"POST", R"({"rail":"volume","deltaSteps":-2})", {"audio.adjustVolume -0.125"}},
        {"POST", R"({"rail":"volume","deltaSteps":0})", {}},
        {"POST", R"({"rail":"brightness","deltaSteps":3})", {"brightness.adjust 3 none"}},
        {"POST", R"({"rail":"brightness","scalar":0.25})", {"brightness.adjust 0 0.25"}},
        // Sixteen sixteenths cross the whole rail: more steps are held there.
        {"POST", R"({"rail":"brightness","deltaSteps":9000000000})", {"brightness.adjust 16 none"}},
        {"POST", R"({"rail":"bass","deltaSteps":3})", {}},
        {"POST", "nonsense", {}},
        {"GET", R"({"rail":"volume","deltaSteps":1})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        log->clear();
        const HTTPResponse response = mixer(c.method, c.body);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(json(response)["ok"], true);
        EXPECT_EQ(calls(), c.calls);
    }
}

// Output and brightness services that refuse what a test says: the level, the mute key, the display.
class RefusingAudio final : public SystemAudioPowerService {
  public:
    std::optional<std::string> levelError;
    bool keysPost = true;
    std::optional<AudioDeviceID> device;

    std::string computerName() override { return {}; }
    SystemVolumeResult setVolume(std::optional<double>, std::optional<bool>, bool) override {
        return {volumeState(), levelError};
    }
    SystemVolumeResult adjustVolume(double) override { return {volumeState(), levelError}; }
    SystemVolumeState volumeState() override { return {40, 0.4, false}; }
    std::optional<AudioDeviceID> defaultOutputDevice() override { return device; }
    bool setMute(AudioDeviceID, bool) override { return false; }
    bool postMediaKey(int, int) override { return keysPost; }
};

class UnfollowedBrightness final : public DisplayBrightnessService {
  public:
    Adjustment adjust(int, std::optional<double>) override { return {0.5, false, "unavailable"}; }
    Adjustment currentBrightness() override { return {0.75, false, std::nullopt}; }
    void restoreDisplayGamma() override {}
};

// The state is answered whatever happened; ok only when the change asked for was made.
TEST_F(ControlRoutesTest, MixerSaysWhenTheChangeDidNotHappen) {
    const std::string noLevel = "当前输出设备不支持音量调节";
    struct Case {
        const char* name;
        std::string method;
        std::string body;
        std::optional<std::string> levelError;
        bool keysPost;
        bool withBrightness;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"level refused", "POST", R"({"rail":"volume","scalar":0.5})", noLevel, true, true, noLevel},
        {"step refused", "POST", R"({"rail":"volume","deltaSteps":2})", noLevel, true, true, noLevel},
        {"mute key lost", "POST", R"({"rail":"volume","scalar":0})", std::nullopt, false, true,
         "当前输出设备不支持静音控制"},
        {"level set, mute key posted", "POST", R"({"rail":"volume","scalar":0})", std::nullopt, true, true,
         std::nullopt},
        {"display did not follow", "POST", R"({"rail":"brightness","deltaSteps":1})", std::nullopt, true,
         true, "unavailable"},
        {"no brightness service", "POST", R"({"rail":"brightness","scalar":0.2})", std::nullopt, true, false,
         "unavailable"},
        {"nothing asked", "GET", "", noLevel, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto refusing = std::make_shared<RefusingAudio>();
        refusing->levelError = c.levelError;
        refusing->keysPost = c.keysPost;
        CommandContext mixerContext = context();
        mixerContext.audio = refusing;
        mixerContext.brightness = c.withBrightness ? std::make_shared<UnfollowedBrightness>() : nullptr;
        const HTTPResponse response = handleMixerControl(mixerContext, request(c.method, {}, c.body));
        EXPECT_EQ(response.statusCode, 200);
        const nlohmann::json reply = json(response);
        EXPECT_EQ(reply["ok"], !c.error);
        const std::optional<std::string> error =
            reply.contains("error") ? std::optional<std::string>(reply["error"].get<std::string>()) : std::nullopt;
        EXPECT_EQ(error, c.error);
        EXPECT_DOUBLE_EQ(reply["volume"].get<double>(), 0.5);  // no output device
    }
}

TEST_F(ControlRoutesTest, DisplaysListMainFirstThenByLeftEdge) {
    FakeDisplays displays({{7, "right", {1920, 0, 1280, 1024}, false},
                           {3, "left", {-1280, 0, 1280, 800}, false},
                           {5, "main", {0, 0, 1920, 1080}, true}});
    CommandContext c = context();
    c.hooks.activeDisplays = [&displays] { return listedDisplays(displays); };
    const nlohmann::json body = json(screenInfoList(c));
    ASSERT_EQ(body["screens"].size(), 3u);
    EXPECT_EQ(body["screens"][0]["display_id"], 5);
    EXPECT_EQ(body["screens"][0]["is_main"], true);
    EXPECT_EQ(body["screens"][1]["display_id"], 3);
    EXPECT_EQ(body["screens"][1]["origin_x"], -1280);
    EXPECT_EQ(body["screens"][2]["index"], 2);
    EXPECT_EQ(body["screens"][2]["height"], 1024);

    const HTTPResponse bad = handleSetMainDisplay(c, request("POST", {}, "{}"));
    EXPECT_EQ(bad.statusCode, 400);
    EXPECT_EQ(json(bad)["error"], "bad json");
    EXPECT_EQ(json(bad)["screens"].size(), 3u);

    // Without an arrangement service nothing claims the change.
    const nlohmann::json unsupported =
        json(handleSetMainDisplay(c, request("POST", {}, R"({"main_display_id":3})")));
    EXPECT_EQ(unsupported["ok"], false);
    EXPECT_EQ(unsupported["error"], "unsupported");
}

}  // namespace
}  // namespace tavlin
