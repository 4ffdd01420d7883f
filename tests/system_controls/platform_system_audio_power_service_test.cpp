// The system audio and power service over recording fakes of the sound system, the event poster, the
// power backend and the displays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fake_event_poster.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ScriptedPower final : public Power {
  public:
    std::string computerName() override { return "Studio"; }
    PowerActionResult lockScreen() override {
        calls.push_back("lock");
        return answer;
    }
    PowerActionResult sleep() override {
        calls.push_back("sleep");
        return answer;
    }
    PowerActionResult answer{true, std::nullopt};
    std::vector<std::string> calls;
};

// Media key presses the poster saw, as "up", "down" or "mute" per press; a release must follow each.
std::vector<std::string> mediaPresses(const FakeEventPoster& poster) {
    const std::map<int, std::string> names = {{SystemAudioPowerService::mediaKeyVolumeUp, "up"},
                                              {SystemAudioPowerService::mediaKeyVolumeDown, "down"},
                                              {SystemAudioPowerService::mediaKeyMute, "mute"}};
    std::vector<std::string> presses;
    int open = -1;
    for (const PostedEvent& posted : poster.events()) {
        const auto* e = std::get_if<SystemDefinedEvent>(&posted.event);
        if (!e) continue;
        EXPECT_EQ(e->subtype, 8);
        EXPECT_EQ(e->data2, -1);
        const int key = int(e->data1 >> 16);
        const int state = int(e->data1 & 0xFFFF);
        EXPECT_EQ(e->modifierFlags, uint64_t(state));
        if (state == 0x0A00) {
            EXPECT_EQ(open, -1) << "a press before the last release";
            open = key;
            presses.push_back(names.count(key) ? names.at(key) : std::to_string(key));
        } else {
            EXPECT_EQ(state, 0x0B00);
            EXPECT_EQ(open, key);
            open = -1;
        }
    }
    EXPECT_EQ(open, -1) << "a press without its release";
    return presses;
}

std::vector<std::string> repeated(const std::string& key, int count) {
    return std::vector<std::string>(size_t(count), key);
}

class AudioServiceTest : public ::testing::Test {
  protected:
    // An output at `volume` (absent: unreadable), unmuted.
    void withOutput(std::optional<double> volume, bool muted = false) {
        audio->setOutput(AudioOutput{7, "speakers", volume, muted, false});
    }
    PlatformSystemAudioPowerService service() {
        return PlatformSystemAudioPowerService(
            PlatformSystemAudioPowerService::Dependencies{.power = power, .audio = audio, .poster = poster});
    }
    std::shared_ptr<ScriptedPower> power = std::make_shared<ScriptedPower>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>();
};

TEST_F(AudioServiceTest, TheStateRoundsAndClampsTheOutputsLevel) {
    struct Case {
        std::optional<AudioOutput> output;
        SystemVolumeState state;
    };
    const Case cases[] = {
        {std::nullopt, {-1, 0, false}},
        {AudioOutput{1, "a", 0.505, true, false}, {51, 0.505, true}},
        {AudioOutput{1, "a", 0.004, false, false}, {0, 0.004, false}},
        {AudioOutput{1, "a", 1.5, false, false}, {100, 1, false}},  // amplified past normal
        {AudioOutput{1, "a", std::nullopt, true, false}, {-1, 0, true}},
        {AudioOutput{1, "a", 0.25, std::nullopt, false}, {25, 0.25, false}},
    };
    for (const Case& c : cases) {
        audio->setOutput(c.output);
        EXPECT_EQ(service().volumeState(), c.state) << (c.output ? *c.output->volume : -1);
    }
}

TEST_F(AudioServiceTest, ALevelIsWrittenToTheOutputAndUnmutesWhenAsked) {
    withOutput(0.2, true);
    auto svc = service();
    SystemVolumeResult result = svc.setVolume(0.5, std::nullopt, true);
    EXPECT_EQ(result.state, (SystemVolumeState{50, 0.5, false}));
    EXPECT_FALSE(result.error);

    // A level of zero, or a request that names the mute, leaves the mute to that.
    withOutput(0.2, true);
    result = svc.setVolume(0.0, std::nullopt, true);
    EXPECT_EQ(result.state, (SystemVolumeState{0, 0, true}));
    result = svc.setVolume(0.6, true, true);
    EXPECT_EQ(result.state, (SystemVolumeState{60, 0.6, true}));
    result = svc.setVolume(0.7, std::nullopt, false);
    EXPECT_EQ(result.state, (SystemVolumeState{70, 0.7, true}));
    result = svc.setVolume(std::nullopt, false, false);
    EXPECT_EQ(result.state, (SystemVolumeState{70, 0.7, false}));
    // Out-of-range levels are clamped before they are written.
    result = svc.setVolume(3.0, std::nullopt, false);
    EXPECT_EQ(result.state.volume, 100);
    EXPECT_THAT(mediaPresses(*poster), IsEmpty());
}

TEST_F(AudioServiceTest, KeysStandInForAnOutputThatCannotBeSet) {
    struct Case {
        const char* what;
        std::optional<double> outputLevel;  // no output when absent
        bool refuse;
        std::function<SystemVolumeResult(PlatformSystemAudioPowerService&)> call;
        std::vector<std::string> presses;
        std::optional<std::string> error;
    };
    auto level = [](double v) { return [v](auto& s) { return s.setVolume(v, std::nullopt, true); }; };
    auto adjust = [](double d) { return [d](auto& s) { return s.adjustVolume(d); }; };
    const Case cases[] = {
        {"no output, full volume: the middle is assumed",
         std::nullopt,
         false,
         level(1.0),
         repeated("up", 8),
         {}},
        {"no output, silence", std::nullopt, false, level(0.0), repeated("down", 8), {}},
        {"refused, 0.2 to 0.5", 0.2, true, level(0.5), repeated("up", 5), {}},
        {"refused, close enough", 0.203, true, level(0.2), {}, {}},
        {"refused, a tiny step is still one press", 0.5, true, level(0.51), repeated("up", 1), {}},
        {"refused, 1 to 0", 1.0, true, level(0.0), repeated("down", 16), {}},
        {"unreadable level counts as the middle", std::nullopt, true, level(0.25), repeated("down", 4), {}},
        {"adjust without output caps at four", std::nullopt, false, adjust(0.5), repeated("up", 4), {}},
        {"adjust refused, down", 0.5, true, adjust(-0.1), repeated("down", 2), {}},
        {"adjust by a hair is one press", 0.5, true, adjust(0.001), repeated("up", 1), {}},
        {"adjust by nothing", 0.5, true, adjust(0), {}, {}},
        {"adjust by no number", 0.5, true, adjust(NAN), {}, {}},
        {"a level that is no number", 0.5, true, level(INFINITY), {}, "无效的音量参数"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        poster->clear();
        if (c.outputLevel)
            withOutput(*c.outputLevel);
        else if (c.refuse)
            withOutput(std::nullopt);
        else
            audio->setOutput(std::nullopt);
        audio->setVolumeRefused(c.refuse);
        auto svc = service();
        EXPECT_EQ(c.call(svc).error, c.error);
        EXPECT_EQ(mediaPresses(*poster), c.presses);
    }
}

TEST_F(AudioServiceTest, WithoutKeysTheFailureIsNamed) {
    poster->setAvailable(false);
    auto svc = service();
    audio->setOutput(std::nullopt);
    EXPECT_EQ(svc.setVolume(1.0, std::nullopt, true).error, "找不到默认音频输出设备");
    EXPECT_EQ(svc.setVolume(std::nullopt, std::nullopt, true).error, "找不到默认音频输出设备");
    EXPECT_EQ(svc.setVolume(std::nullopt, true, false).error, "当前输出设备不支持静音控制");
    EXPECT_EQ(svc.adjustVolume(0.1).error, "当前输出设备不支持音量调节");
    EXPECT_EQ(svc.toggleMute().error, "当前输出设备不支持静音控制");

    withOutput(0.3);
    audio->setVolumeRefused(true);
    audio->setMuteRefused(true);
    // The level's failure replaces the mute's.
    const SystemVolumeResult both = svc.setVolume(0.8, true, false);
    EXPECT_EQ(both.error, "当前输出设备不支持音量调节");
    EXPECT_EQ(both.state, (SystemVolumeState{30, 0.3, false}));
}

TEST_F(AudioServiceTest, TheMuteKeyIsPressedOnlyToChangeTheState) {
    auto svc = service();
    // No output reads as unmuted: an unmute presses nothing, a mute presses once.
    audio->setOutput(std::nullopt);
    EXPECT_FALSE(svc.setVolume(std::nullopt, false, false).error);
    EXPECT_THAT(mediaPresses(*poster), IsEmpty());
    EXPECT_FALSE(svc.setVolume(std::nullopt, true, false).error);
    EXPECT_THAT(mediaPresses(*poster), ElementsAre("mute"));

    poster->clear();
    withOutput(0.4, true);
    audio->setMuteRefused(true);
    EXPECT_FALSE(svc.setVolume(std::nullopt, true, false).error);
    EXPECT_THAT(mediaPresses(*poster), IsEmpty());
    EXPECT_FALSE(svc.toggleMute().error);
    EXPECT_THAT(mediaPresses(*poster), ElementsAre("mute"));

    poster->clear();
    audio->setMuteRefused(false);
    const SystemVolumeResult toggled = svc.toggleMute();
    EXPECT_EQ(toggled.state, (SystemVolumeState{40, 0.4, false}));
    EXPECT_THAT(mediaPresses(*poster), IsEmpty());
}

TEST_F(AudioServiceTest, AnAdjustmentMovesFromTheLevelReadAndUnmutesOnTheWayUp) {
    withOutput(0.5, true);
    auto svc = service();
    EXPECT_EQ(svc.adjustVolume(-0.0625).state, (SystemVolumeState{44, 0.4375, true}));
    EXPECT_EQ(svc.adjustVolume(0.25).state, (SystemVolumeState{69, 0.6875, false}));
    EXPECT_EQ(svc.adjustVolume(5).state, (SystemVolumeState{100, 1, false}));
    EXPECT_EQ(svc.adjustVolume(-5).state, (SystemVolumeState{0, 0, false}));
    EXPECT_THAT(mediaPresses(*poster), IsEmpty());
}

TEST_F(AudioServiceTest, MediaKeysArePostedInPairsAndClamped) {
    auto svc = service();
    EXPECT_TRUE(svc.postMediaKey(SystemAudioPowerService::mediaKeyVolumeDown, 40));
    EXPECT_EQ(mediaPresses(*poster), repeated("down", 16));
    poster->clear();
    EXPECT_TRUE(svc.postMediaKey(SystemAudioPowerService::mediaKeyMute, 0));
    EXPECT_EQ(mediaPresses(*poster), repeated("mute", 1));
    poster->setAvailable(false);
    EXPECT_FALSE(svc.postMediaKey(SystemAudioPowerService::mediaKeyMute, 1));
}

TEST(SystemAudioHelperRule, BrowsersAndTheirHelpers) {
    // pid 50 is a child of 40, a child of 30, a child of 20, a child of 10.
    const std::map<int32_t, platform::ProcessInfo> tree = {
        {50, {40, "renderer"}}, {40, {30, "zygote"}},          {30, {20, "x"}},
        {20, {10, "y"}},        {60, {1, "plugin-container"}}, {70, {70, "loop"}}};
    auto lookup = [&](int32_t pid) -> std::optional<platform::ProcessInfo> {
        const auto found = tree.find(pid);
        if (found == tree.end()) return std::nullopt;
        return found->second;
    };
    struct Case {
        int32_t helper;
        const char* helperID;
        int32_t target;
        const char* targetID;
        bool expected;
    };
    const Case cases[] = {
        {9, "", 9, "", true},
        {50, "", 40, "", true},
        {50, "", 20, "", true},   // three lookups reach the great-grandparent
        {50, "", 10, "", false},  // one too far
        {70, "", 80, "", false},  // a process that is its own parent ends the walk
        {99, "", 98, "", false},  // gone
        {99, "com.google.chrome.helper", 98, "com.google.chrome", true},
        {99, "com.google.chrome", 98, "com.google.chrome", true},
        {99, "com.google.chromehelper", 98, "com.google.chrome", false},
        {99, "com.apple.webkit.gpu", 98, "com.apple.safari", true},
        {99, "com.apple.webkit.gpu", 98, "com.kagi.kagimacos", true},
        {99, "com.apple.webkit.gpu", 98, "com.google.chrome", false},
        {99, "com.microsoft.edgemac.helper", 98, "com.microsoft.edgemac.beta", true},
        {99, "company.thebrowser.helper", 98, "company.thebrowser.browser", true},
        {99, "org.mozilla.plugincontainer", 98, "org.mozilla.firefox", true},
        {99, "org.mozilla.plugincontainer", 98, "one.ablaze.floorp", true},
        {60, "", 98, "org.mozilla.firefox", true},
        {60, "", 98, "app.zen-browser.zen", true},
        {60, "", 98, "one.ablaze.floorp", false},
        {60, "", 98, "", false},
        {99, "org.mozilla.firefox", 98, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformSystemAudioPowerService::isHelperProcess(c.helper, c.helperID, c.target, c.targetID,
                                                                   lookup),
                  c.expected)
            << c.helper << " " << c.helperID << " for " << c.target << " " << c.targetID;
    }
}

TEST_F(AudioServiceTest, PlayingAudioIsFoundThroughTheStreamsOfTheProcessAndItsHelpers) {
    const std::map<int32_t, std::string> apps = {{100, "Com.Google.Chrome"}, {300, "org.mozilla.firefox"}};
    auto svc = PlatformSystemAudioPowerService(PlatformSystemAudioPowerService::Dependencies{
        .audio = audio,
        .applicationIdentifier =
            [&](int32_t pid) {
                const auto found = apps.find(pid);
                return found == apps.end() ? std::string() : found->second;
            },
        .processInfo = [](int32_t pid) -> std::optional<platform::ProcessInfo> {
            if (pid == 201) return platform::ProcessInfo{200, "helper"};
            return std::nullopt;
        }});
    withOutput(0.5);
    audio->setStreams(std::vector<AudioPlaybackStream>{
        {100, 7, false, ""},                         // paused
        {201, 7, true, ""},                          // a child of 200
        {0, 7, true, "com.google.chrome"},           // no process
        {400, 7, true, "com.google.chrome.helper"},  // a helper by identifier
    });
    EXPECT_TRUE(svc.isPlayingAudio(200));
    EXPECT_TRUE(svc.isPlayingAudio(100));
    EXPECT_FALSE(svc.isPlayingAudio(300));
    EXPECT_FALSE(svc.isPlayingAudio(0));

    // With no stream to look at, any playback on the output counts.
    for (const auto& streams :
         {std::optional<std::vector<AudioPlaybackStream>>{},
          std::optional<std::vector<AudioPlaybackStream>>{std::vector<AudioPlaybackStream>{}}}) {
        audio->setStreams(streams);
        audio->setOutput(AudioOutput{7, "speakers", 0.5, false, true});
        EXPECT_TRUE(svc.isPlayingAudio(300));
        EXPECT_TRUE(svc.isOutputRunningSomewhere());
        withOutput(0.5);
        EXPECT_FALSE(svc.isPlayingAudio(300));
    }
}

TEST_F(AudioServiceTest, PowerActionsReportWhatTheSystemAnswered) {
    auto svc = service();
    EXPECT_EQ(svc.computerName(), "Studio");
    PowerActionOutcome outcome = svc.perform(PowerAction::lock);
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.error);
    power->answer = {false, "the login manager refused: no"};
    outcome = svc.perform(PowerAction::sleep);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error, "the login manager refused: no");
    power->answer = {false, std::nullopt};
    EXPECT_TRUE(svc.perform(PowerAction::lock).error);
    EXPECT_THAT(power->calls, ElementsAre("lock", "sleep", "lock"));

    EXPECT_EQ(powerActionFromRaw("lock"), PowerAction::lock);
    EXPECT_EQ(powerActionFromRaw("sleep"), PowerAction::sleep);
    for (const char* raw : {" lock", "Lock", "sleep ", ""}) EXPECT_FALSE(powerActionFromRaw(raw)) << raw;
}

// A display list whose configurations record their placements, and fail where the test says.
class ArrangedDisplays final : public Displays {
  public:
    explicit ArrangedDisplays(std::vector<DisplayInfo> list) : list(std::move(list)) {}
    bool available() const override { return true; }
    std::vector<DisplayInfo> activeDisplays() override { return list; }
    std::optional<DisplayInfo> mainDisplay() override { return list.front(); }
    DisplayObserverID addChangeObserver(ChangeCallback) override { return 1; }
    void removeChangeObserver(DisplayObserverID) override {}

    std::unique_ptr<DisplayConfiguration> beginConfiguration() override {
        ++begun;
        if (!canBegin) return nullptr;
        return std::make_unique<Configuration>(*this);
    }

    class Configuration final : public DisplayConfiguration {
      public:
        explicit Configuration(ArrangedDisplays& owner) : owner_(owner) {}
        ~Configuration() override {
            if (!committed_) owner_.log.push_back("cancel");
        }
        int configureOrigin(uint32_t id, Point origin) override {
            owner_.log.push_back(std::to_string(id) + "@" + std::to_string(int(origin.x)) + "," +
                                 std::to_string(int(origin.y)));
            return owner_.failOn == id ? 1001 : 0;
        }
        int commit() override {
            owner_.log.push_back("commit");
            if (owner_.commitCode != 0) return owner_.commitCode;
            committed_ = true;
            for (DisplayInfo& d : owner_.list) d.isMain = d.id == 2;
            return 0;
        }

      private:
        ArrangedDisplays& owner_;
        bool committed_ = false;
    };

    std::vector<DisplayInfo> list;
    bool canBegin = true;
    uint32_t failOn = 0;
    int commitCode = 0;
    int begun = 0;
    std::vector<std::string> log;
};

DisplayInfo display(uint32_t id, Rect bounds, bool isMain = false) {
    return {id, "d" + std::to_string(id), bounds, isMain};
}

MainDisplayResult chooseMain(const std::shared_ptr<ArrangedDisplays>& displays, uint32_t id) {
    PlatformSystemAudioPowerService service(
        PlatformSystemAudioPowerService::Dependencies{.displays = displays});
    return service.setMainDisplay(id);
}

TEST(SystemMainDisplay, TheChosenDisplayTakesTheOriginAndTheOthersKeepTheirPlaces) {
    auto displays = std::make_shared<ArrangedDisplays>(
        std::vector<DisplayInfo>{display(1, {0, 0, 1920, 1080}, true),
                                 display(2, {1920.4, -200.6, 1280, 800}), display(3, {-1024, 0, 1024, 768})});
    const MainDisplayResult result = chooseMain(displays, 2);
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.error);
    EXPECT_THAT(displays->log, ElementsAre("2@0,0", "1@-1920,201", "3@-2944,201", "commit"));
    ASSERT_EQ(result.displays.size(), 3u);
    EXPECT_TRUE(result.displays[1].isMain);  // read again after the change
}

TEST(SystemMainDisplay, MirroredDisplaysAreLaidSideBySide) {
    auto displays = std::make_shared<ArrangedDisplays>(
        std::vector<DisplayInfo>{display(1, {0, 0, 1920, 1080}, true), display(2, {0.2, 0, 1280, 800}),
                                 display(3, {1920, 0, 1024, 768}), display(4, {0, 0, 800, 600})});
    ASSERT_TRUE(chooseMain(displays, 2).success);
    EXPECT_THAT(displays->log, ElementsAre("2@0,0", "1@1280,0", "3@1920,0", "4@3200,0", "commit"));
}

TEST(SystemMainDisplay, FailuresNameTheirStepAndChangeNothing) {
    const std::vector<DisplayInfo> list = {display(1, {0, 0, 1920, 1080}, true),
                                           display(2, {1920, 0, 1280, 800}),
                                           display(3, {3200, 0, 1024, 768})};
    struct Case {
        uint32_t id;
        bool canBegin;
        uint32_t failOn;
        int commitCode;
        bool success;
        std::optional<std::string> error;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {9, true, 0, 0, false, "未找到指定的显示器 (id=9)", {}},
        {1, true, 0, 0, true, std::nullopt, {}},
        {2, false, 0, 0, false, "无法更改显示器排列：X11 显示不可用或不支持 XRandR", {}},
        {2, true, 2, 0, false, "设置主屏原点失败 (code=1001)", {"2@0,0", "cancel"}},
        {2,
         true,
         3,
         0,
         false,
         "调整副屏原点失败 (id=3, code=1001)",
         {"2@0,0", "1@-1920,0", "3@1280,0", "cancel"}},
        {2,
         true,
         0,
         5,
         false,
         "提交显示器配置失败 (code=5)",
         {"2@0,0", "1@-1920,0", "3@1280,0", "commit", "cancel"}},
    };
    for (const Case& c : cases) {
        auto displays = std::make_shared<ArrangedDisplays>(list);
        displays->canBegin = c.canBegin;
        displays->failOn = c.failOn;
        displays->commitCode = c.commitCode;
        const MainDisplayResult result = chooseMain(displays, c.id);
        EXPECT_EQ(result.success, c.success) << c.id;
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.displays, list);
        EXPECT_EQ(displays->log, c.log);
        // Choosing the main display again begins no configuration.
        if (c.id == 1) {
            EXPECT_EQ(displays->begun, 0);
        }
    }
}

TEST(PlatformSystemAudioPowerService, WithoutBackendsNothingClaimsSuccess) {
    PlatformSystemAudioPowerService service;
    EXPECT_EQ(service.volumeState(), (SystemVolumeState{-1, 0, false}));
    EXPECT_FALSE(service.defaultOutputDevice());
    EXPECT_FALSE(service.setMute(1, true));
    EXPECT_FALSE(service.isPlayingAudio(1));
    EXPECT_EQ(service.setVolume(0.5, std::nullopt, true).error, "找不到默认音频输出设备");
    EXPECT_FALSE(service.perform(PowerAction::lock).success);
    EXPECT_FALSE(service.perform(PowerAction::sleep).success);
    EXPECT_FALSE(service.setMainDisplay(1).success);
}

}  // namespace
}  // namespace tavlin
