// The microphone bridge's modes and demand on a scripted device view and a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "TavlinMac/media/mic/mic_driver_record.h"
#include "TavlinMac/media/mic/wireless_mic_bridge.h"
#include "base/file_io.h"
#include "tests/support/fake_audio_devices.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

const AudioDeviceID kMic = "com.corvane.pro.mic.input";
const AudioDeviceID kFeed = "com.corvane.pro.mic.feed";
const AudioDeviceID kBuiltIn = "built-in";

AudioDeviceInfo device(const AudioDeviceID& id, bool input, uint32_t transport = transportUSB) {
    AudioDeviceInfo info;
    info.id = id;
    info.name = id;
    info.input = input;
    info.transport = transport;
    return info;
}

// 16-bit little-endian samples of one value.
std::vector<uint8_t> pcm(size_t samples, int16_t value = 8192) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < samples; ++i) {
        bytes.push_back(uint8_t(uint16_t(value) & 0xff));
        bytes.push_back(uint8_t(uint16_t(value) >> 8));
    }
    return bytes;
}

class MicBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        devices->addDevice(device(kBuiltIn, true, transportPCI));
        devices->setDefaultInput(kBuiltIn);
        addDriverDevices();
        ASSERT_TRUE(writeMicDriverRecord(dir.path(), 13));
        make();
    }
    void addDriverDevices() {
        devices->addDevice(device(kMic, true));
        devices->addDevice(device(kFeed, false));
    }
    void make() {
        WirelessMicBridge::Dependencies d;
        d.devices = devices;
        d.clock = clock;
        d.stateDirectory = dir.path();
        d.carriedVersion = 13;
        d.publishDriver = [this] {
            publishes.fetch_add(1);
            if (publishWorks) addDriverDevices();
            if (publishWorks) published = true;
            return publishWorks.load();
        };
        d.withdrawDriver = [this] {
            withdrawals.fetch_add(1);
            published = false;
            devices->removeDevice(kMic);
            devices->removeDevice(kFeed);
        };
        if (hostReportsPublication) d.driverPublished = [this] { return published.load(); };
        bridge = WirelessMicBridge::make(std::move(d));
        bridge->setOnMicDemandChanged([this](bool demanded) {
            std::lock_guard lock(mutex);
            demandCalls.push_back(demanded);
        });
        bridge->setOnStateChange(
            [this](const WirelessMicService::StatusSnapshot&) { stateCalls.fetch_add(1); });
    }
    void advance(double seconds) {
        clock->advance(seconds);
        bridge->drainQueues();
    }
    void setRunning(bool running) {
        devices->setRunning(kMic, running);
        bridge->drainQueues();
    }
    std::vector<bool> demands() {
        std::lock_guard lock(mutex);
        return demandCalls;
    }
    size_t count(const std::string& write) {
        const auto w = devices->writes();
        return size_t(std::count(w.begin(), w.end(), write));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    TempDir dir;
    std::shared_ptr<WirelessMicBridge> bridge;
    std::mutex mutex;
    std::vector<bool> demandCalls;
    std::atomic<int> stateCalls{0};
    std::atomic<bool> publishWorks{true};
    std::atomic<int> publishes{0};
    std::atomic<int> withdrawals{0};
    // Like the program's host: the devices found count only once this program has published them.
    bool hostReportsPublication = false;
    std::atomic<bool> published{false};
};

TEST_F(MicBridgeTest, StreamingLastsHalfASecondAfterAnAcceptedPacket) {
    EXPECT_FALSE(bridge->statusSnapshot().isStreamingAudio);
    bridge->ingestPCM(1, 1, 48000, pcm(480));
    EXPECT_TRUE(bridge->statusSnapshot().isStreamingAudio);
    clock->advance(0.499);
    EXPECT_TRUE(bridge->statusSnapshot().isStreamingAudio);
    clock->advance(0.001);
    EXPECT_FALSE(bridge->statusSnapshot().isStreamingAudio);
    // A rate too large for the ring's type is dropped, not wrapped into range.
    bridge->ingestPCM(1, 2, 0x80000000u + 48000, pcm(480));
    EXPECT_FALSE(bridge->statusSnapshot().isStreamingAudio);
}

TEST_F(MicBridgeTest, StandbyTwiceKeepsTheFirstRememberedInputAndStopRestoresIt) {
    EXPECT_EQ(bridge->enableStandby(), (ServiceActionResult{true, "standby", std::nullopt}));
    EXPECT_EQ(devices->defaultInputDevice(), kMic);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "standby");
    // Someone else picks another input; standby again neither switches nor remembers it.
    devices->addDevice(device("headset", true));
    devices->setDefaultInput("headset");
    EXPECT_EQ(bridge->enableStandby().message, "standby");
    EXPECT_EQ(count("DEFAULT " + kMic), 1u);
    EXPECT_EQ(devices->listenedDevices(), std::vector<AudioDeviceID>{kMic});

    bridge->stop(true);
    EXPECT_EQ(devices->defaultInputDevice(), kBuiltIn);
    EXPECT_TRUE(devices->listenedDevices().empty());
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "ready");
}

TEST_F(MicBridgeTest, StandbyWithTheMicrophoneAlreadyDefaultRestoresNothing) {
    devices->setDefaultInput(kMic);
    devices->setRunning(kMic, true);
    EXPECT_EQ(bridge->enableStandby().message, "active");
    bridge->drainQueues();
    EXPECT_EQ(demands(), std::vector<bool>{true});
    bridge->stop(true);
    EXPECT_EQ(demands(), (std::vector<bool>{true, false}));
    EXPECT_EQ(devices->defaultInputDevice(), kMic);
    EXPECT_EQ(count("DEFAULT " + kBuiltIn), 0u);
}

TEST_F(MicBridgeTest, SiriOutsideStandbyEndsAfterEightSecondsWithTheInputRestored) {
    EXPECT_EQ(bridge->startSiriMic(), (ServiceActionResult{true, "siri_mic_ready", std::nullopt}));
    EXPECT_TRUE(bridge->hasOutputUnit());
    EXPECT_EQ(devices->defaultInputDevice(), kMic);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "ready");
    advance(7.9);
    EXPECT_TRUE(bridge->hasOutputUnit());
    advance(0.1);
    EXPECT_FALSE(bridge->hasOutputUnit());
    EXPECT_EQ(devices->defaultInputDevice(), kBuiltIn);
    EXPECT_TRUE(devices->listenedDevices().empty());
    EXPECT_EQ(devices->liveUnits(), 0u);
}

TEST_F(MicBridgeTest, SiriModeEndsWhenRecordingStopsOrWhenAskedWhileIdle) {
    ASSERT_TRUE(bridge->startSiriMic().ok);
    setRunning(true);
    // Recording holds the mode against the idle check.
    bridge->endSiriMicIfIdle();
    bridge->drainQueues();
    EXPECT_TRUE(bridge->hasOutputUnit());
    EXPECT_EQ(devices->defaultInputDevice(), kMic);
    setRunning(false);
    advance(0.2);
    EXPECT_EQ(demands(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(bridge->hasOutputUnit());
    EXPECT_EQ(devices->defaultInputDevice(), kBuiltIn);

    ASSERT_TRUE(bridge->startSiriMic().ok);
    bridge->endSiriMicIfIdle();
    bridge->drainQueues();
    EXPECT_FALSE(bridge->hasOutputUnit());
    EXPECT_EQ(devices->defaultInputDevice(), kBuiltIn);
    EXPECT_TRUE(devices->listenedDevices().empty());
}

TEST_F(MicBridgeTest, SiriDuringStandbyLeavesStandbyOnAndOnlyEndsAnUnrecordedPlayback) {
    ASSERT_TRUE(bridge->enableStandby().ok);
    // Standby's demand check is queued: let it take its time before the clock moves on.
    bridge->drainQueues();
    advance(0.2);  // standby's first demand check has passed
    EXPECT_EQ(bridge->startSiriMic().message, "siri_mic_ready");
    EXPECT_TRUE(bridge->hasOutputUnit());
    bridge->endSiriMicIfIdle();  // the mode did not start, so there is nothing to end
    bridge->drainQueues();
    EXPECT_TRUE(bridge->hasOutputUnit());
    advance(7.9);
    EXPECT_TRUE(bridge->hasOutputUnit());
    advance(0.1);
    EXPECT_FALSE(bridge->hasOutputUnit());
    EXPECT_TRUE(bridge->statusSnapshot().isStandbyEnabled);
    EXPECT_EQ(devices->defaultInputDevice(), kMic);
    EXPECT_EQ(devices->listenedDevices(), std::vector<AudioDeviceID>{kMic});
}

TEST_F(MicBridgeTest, StopFromInsideTheControlQueueRunsInline) {
    ASSERT_TRUE(bridge->enableStandby().ok);
    // The demand callback runs on the control queue; a stop there must not wait for itself.
    bridge->setOnMicDemandChanged([this](bool demanded) {
        if (demanded) bridge->stop(true);
    });
    setRunning(true);
    EXPECT_FALSE(bridge->statusSnapshot().isStandbyEnabled);
    EXPECT_FALSE(bridge->isDemandingAudio());
    EXPECT_EQ(devices->defaultInputDevice(), kBuiltIn);
}

TEST_F(MicBridgeTest, MissingDevicesFailWithoutChangingAnything) {
    // The bridge's start-up check of the installed driver is queued: let it finish on the full set first.
    bridge->drainQueues();
    devices->removeDevice(kFeed);
    ASSERT_TRUE(removeMicDriverRecord(dir.path()));
    EXPECT_EQ(bridge->enableStandby(),
              (ServiceActionResult{false, "driver_missing",
                                   "这台电脑尚未安装手机麦克风：请在这台电脑上打开塔林触控板的「隐私」页，"
                                   "安装「手机麦克风」"}));
    EXPECT_EQ(bridge->startSiriMic(), (ServiceActionResult{false, "driver_missing", std::nullopt}));
    ASSERT_TRUE(writeMicDriverRecord(dir.path(), 13));
    EXPECT_EQ(bridge->enableStandby(),
              (ServiceActionResult{false, "driver_reloading", "手机麦克风正在加载，请稍候 2 秒重试"}));
    EXPECT_EQ(bridge->startSiriMic(), (ServiceActionResult{false, "driver_reloading", std::nullopt}));
    EXPECT_TRUE(devices->writes().empty());
    EXPECT_EQ(stateCalls.load(), 0);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "driver_reloading");
}

TEST_F(MicBridgeTest, DemandFollowsRecordingWithADebouncedStop) {
    ASSERT_EQ(bridge->enableStandby().message, "standby");
    bridge->drainQueues();
    setRunning(true);
    EXPECT_EQ(demands(), std::vector<bool>{true});
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "demanding");
    EXPECT_EQ(devices->liveUnits(), 1u);
    // The unit plays the ring once it has prefilled.
    bridge->ingestPCM(7, 1, 48000, pcm(1280));
    const auto played = devices->renderUnits(256);
    ASSERT_EQ(played.size(), 256u);
    EXPECT_FLOAT_EQ(played.front(), 0.25f);

    // A gap of 100 ms changes nothing.
    setRunning(false);
    advance(0.1);
    setRunning(true);
    advance(0.2);
    EXPECT_EQ(demands(), std::vector<bool>{true});
    EXPECT_EQ(count("UNIT " + kFeed), 1u);

    // 200 ms without recording ends demand, the unit and the ring's stream.
    setRunning(false);
    advance(0.179);
    EXPECT_EQ(devices->liveUnits(), 1u);
    advance(0.021);
    EXPECT_EQ(demands(), (std::vector<bool>{true, false}));
    EXPECT_EQ(devices->liveUnits(), 0u);
    const MicFeedRing::State ring = bridge->ringState();
    EXPECT_EQ(ring.writeIndex, 0u);
    EXPECT_FALSE(ring.hasStreamID);
    EXPECT_TRUE(ring.prefilling);
    EXPECT_EQ(ring.lastPacketUptimeNs, 0u);
    EXPECT_TRUE(bridge->statusSnapshot().isStandbyEnabled);

    // The next recording gets a new unit that waits for a new prefill.
    setRunning(true);
    EXPECT_EQ(devices->liveUnits(), 1u);
    bridge->ingestPCM(7, 2, 48000, pcm(1000));
    const auto waiting = devices->renderUnits(256);
    EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](float s) { return s == 0; }));
}

TEST_F(MicBridgeTest, AUnitThatCannotBeMadeLeavesDemandTrueAndIsTriedAgain) {
    ASSERT_TRUE(bridge->enableStandby().ok);
    devices->setOutputUnitRefused(true);
    setRunning(true);
    EXPECT_TRUE(bridge->isDemandingAudio());
    EXPECT_FALSE(bridge->hasOutputUnit());
    EXPECT_EQ(devices->liveUnits(), 0u);
    devices->setOutputUnitRefused(false);
    setRunning(true);
    EXPECT_TRUE(bridge->hasOutputUnit());
    EXPECT_EQ(demands(), std::vector<bool>{true});
}

TEST_F(MicBridgeTest, TheListenerIsInstalledOncePerDeviceAndMovesWithTheMicrophone) {
    ASSERT_TRUE(bridge->enableStandby().ok);
    ASSERT_TRUE(bridge->enableStandby().ok);
    EXPECT_EQ(count("LISTEN " + kMic), 1u);
    // The driver comes back under its alternative identity.
    devices->removeDevice(kMic);
    devices->addDevice(device("com.oxenfold.tavlin.mic.input", true));
    ASSERT_TRUE(bridge->enableStandby().ok);
    EXPECT_EQ(devices->listenedDevices(), std::vector<AudioDeviceID>{"com.oxenfold.tavlin.mic.input"});
    EXPECT_EQ(count("UNLISTEN " + kMic), 1u);
}

TEST_F(MicBridgeTest, AListenerThatCannotBeRegisteredLeavesStandbyWithoutDemandTracking) {
    devices->setListenerRefused(true);
    EXPECT_EQ(bridge->enableStandby().message, "standby");
    EXPECT_TRUE(devices->listenedDevices().empty());
    devices->setListenerRefused(false);
    ASSERT_TRUE(bridge->enableStandby().ok);
    EXPECT_EQ(devices->listenedDevices(), std::vector<AudioDeviceID>{kMic});
}

TEST_F(MicBridgeTest, TheExtraUnitOfARaceIsDisposed) {
    ASSERT_TRUE(bridge->enableStandby().ok);
    bridge->drainQueues();
    // While demand makes its unit, the Siri mode stores one of its own.
    devices->setBeforeNextUnit([this] { bridge->startSiriMic(); });
    setRunning(true);
    EXPECT_TRUE(bridge->hasOutputUnit());
    EXPECT_EQ(count("UNIT " + kFeed), 2u);
    EXPECT_EQ(count("DISPOSE " + kFeed), 1u);
    EXPECT_EQ(devices->liveUnits(), 1u);
}

// Installation starts from a sound server without the driver's devices and no record.
class MicInstallTest : public MicBridgeTest {
  protected:
    void SetUp() override {
        devices->addDevice(device(kBuiltIn, true, transportPCI));
        devices->setDefaultInput(kBuiltIn);
        make();
        bridge->drainQueues();
    }
    // Asks for an installation (or a removal); the answer lands in the returned slot.
    std::shared_ptr<Guarded<std::optional<ServiceActionResult>>> install(bool remove = false) {
        auto slot = std::make_shared<Guarded<std::optional<ServiceActionResult>>>();
        auto done = [slot](ServiceActionResult r) { slot->withLock([&](auto& s) { s = std::move(r); }); };
        if (remove)
            bridge->uninstallDriver(done);
        else
            bridge->installEmbeddedDriver(done);
        return slot;
    }
};

TEST_F(MicInstallTest, TwoInstallsPublishOnceAndBothAnswerInstalled) {
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "driver_missing");
    const auto first = install();
    const auto second = install();
    bridge->drainQueues();
    EXPECT_EQ(first->snapshot(), (ServiceActionResult{true, "installed", std::nullopt}));
    EXPECT_FALSE(second->snapshot());
    advance(0.25);
    EXPECT_EQ(second->snapshot(), (ServiceActionResult{true, "installed", std::nullopt}));
    EXPECT_EQ(publishes.load(), 1);
    EXPECT_EQ(readMicDriverRecord(dir.path()).version, 13);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "ready");
}

TEST_F(MicInstallTest, AnInstallWhoseDevicesNeverComeGivesUpAfterTwelveSeconds) {
    publishWorks = false;
    const auto answer = install();
    bridge->drainQueues();
    for (int i = 0; i < 59; ++i) advance(0.2);
    EXPECT_FALSE(answer->snapshot());
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "driver_reloading");
    advance(0.2);
    EXPECT_EQ(answer->snapshot(), (ServiceActionResult{false, "driver_reloading",
                                                       "系统音频服务尚未加载手机麦克风，请稍候 2 秒再试"}));
    // The installation is over: the next one runs its own.
    publishWorks = true;
    const auto again = install();
    bridge->drainQueues();
    EXPECT_EQ(again->snapshot(), (ServiceActionResult{true, "installed", std::nullopt}));
}

TEST_F(MicInstallTest, AProgramWithoutTheDriverAnswersThatItIsMissing) {
    WirelessMicBridge::Dependencies d;
    d.devices = devices;
    d.clock = clock;
    d.stateDirectory = dir.path();
    bridge = WirelessMicBridge::make(std::move(d));
    EXPECT_EQ(install()->snapshot(),
              (ServiceActionResult{false, "driver_bundle_missing", "内置的手机麦克风组件缺失"}));
}

TEST_F(MicInstallTest, TheInstalledVersionDecidesWhetherAnUpdateIsDue) {
    struct Case {
        const char* name;
        std::optional<int64_t> record;  // none: a record without a number
        uint32_t micTransport;
        const char* word;
    };
    const Case cases[] = {
        {"installed 12, carried 13", 12, transportUSB, "driver_update"},
        {"installed 14, carried 13", 14, transportUSB, "ready"},
        {"a record without a number", std::nullopt, transportUSB, "driver_update"},
        {"a microphone of an earlier driver", 13, transportVirtual, "driver_update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices->addDevice(device(kMic, true, c.micTransport));
        devices->addDevice(device(kFeed, false));
        if (c.record)
            ASSERT_TRUE(writeMicDriverRecord(dir.path(), *c.record));
        else
            ASSERT_TRUE(writeFileAtomically(dir.path() / "CorvaneMic.driver", "twelve\n", 0644) ==
                        std::nullopt);
        EXPECT_EQ(bridge->statusSnapshot().statusCode(), c.word);
    }
}

TEST_F(MicInstallTest, ARecordThatCannotBeWrittenOrRemovedNamesTheRecord) {
    // A folder with something in it where the record belongs: it can be neither replaced nor deleted.
    const auto record = dir.path() / std::string(micDriverRecordName);
    ASSERT_TRUE(std::filesystem::create_directories(record / "kept"));
    const auto installed = install();
    bridge->drainQueues();
    EXPECT_EQ(installed->snapshot(),
              (ServiceActionResult{false, "exec_failed",
                                   "安装手机麦克风失败（无法在塔林触控板的数据目录中写入安装记录）"}));
    EXPECT_EQ(publishes.load(), 0);
    const auto removed = install(true);
    bridge->drainQueues();
    EXPECT_EQ(removed->snapshot(),
              (ServiceActionResult{false, "exec_failed",
                                   "移除手机麦克风失败（无法删除塔林触控板数据目录中的安装记录）"}));
    EXPECT_TRUE(std::filesystem::exists(record / "kept"));
}

TEST_F(MicInstallTest, RemovalWithNothingInstalledStillStops) {
    addDriverDevices();
    ASSERT_TRUE(bridge->enableStandby().ok);
    const auto answer = install(true);
    bridge->drainQueues();
    EXPECT_EQ(answer->snapshot(), (ServiceActionResult{true, "removed", std::nullopt}));
    EXPECT_FALSE(bridge->statusSnapshot().isStandbyEnabled);
    EXPECT_EQ(devices->defaultInputDevice(), kBuiltIn);
    EXPECT_EQ(withdrawals.load(), 0);
}

TEST_F(MicInstallTest, RemovalDeletesTheRecordAndWithdrawsTheDevices) {
    install();
    bridge->drainQueues();
    ASSERT_EQ(bridge->statusSnapshot().statusCode(), "ready");
    const auto answer = install(true);
    bridge->drainQueues();
    EXPECT_EQ(answer->snapshot(), (ServiceActionResult{true, "removed", std::nullopt}));
    EXPECT_EQ(withdrawals.load(), 1);
    EXPECT_FALSE(readMicDriverRecord(dir.path()).present);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "driver_missing");
}

TEST_F(MicInstallTest, TheServerComingBackGetsTheInstalledDevicesAgain) {
    install();
    bridge->drainQueues();
    ASSERT_EQ(publishes.load(), 1);
    // The server leaves and takes the devices with it.
    devices->removeDevice(kMic);
    devices->removeDevice(kFeed);
    devices->setServerPresent(false);
    bridge->drainQueues();
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "driver_reloading");
    devices->setServerPresent(true);
    bridge->drainQueues();
    EXPECT_EQ(publishes.load(), 2);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "ready");
    // A server that comes back with the devices, or a driver that is not installed, is left alone.
    devices->setServerPresent(true);
    bridge->drainQueues();
    EXPECT_EQ(publishes.load(), 2);
}

TEST_F(MicInstallTest, AnAnswerFindsTheCallerTheBridgesOnlyHolder) {
    // A caller may let the bridge go on its answer, and then what the bridge uses (the sound server's
    // connection): the bridge must end with that reference, not later on one of its own queues.
    struct Case {
        const char* name;
        bool remove;
        bool recordBlocked;  // a folder where the record belongs: it cannot be removed
        const char* word;
    };
    const Case cases[] = {
        {"an installation", false, false, "installed"},
        {"the removal of the installed driver", true, false, "removed"},
        {"a removal with nothing installed", true, false, "removed"},
        {"a removal that cannot delete the record", true, true, "exec_failed"},
    };
    const std::weak_ptr<WirelessMicBridge> weak = bridge;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.recordBlocked) {
            const auto record = dir.path() / std::string(micDriverRecordName);
            ASSERT_TRUE(std::filesystem::create_directories(record / "kept"));
        }
        auto holders = std::make_shared<Guarded<std::optional<std::pair<long, std::string>>>>();
        auto done = [holders, weak](ServiceActionResult r) {
            holders->withLock([&](auto& h) { h.emplace(weak.use_count(), r.message); });
        };
        if (c.remove)
            bridge->uninstallDriver(done);
        else
            bridge->installEmbeddedDriver(done);
        bridge->drainQueues();
        EXPECT_EQ(holders->snapshot(), (std::pair<long, std::string>(1, c.word)));
    }
}

TEST_F(MicInstallTest, AnInstalledDriverIsPublishedAtStart) {
    ASSERT_TRUE(writeMicDriverRecord(dir.path(), 13));
    make();
    bridge->drainQueues();
    EXPECT_EQ(publishes.load(), 1);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "ready");
}

// A run that ended without withdrawing (a crash, a kill) leaves devices that are found but fed by nobody.
class MicLeftoverTest : public MicBridgeTest {
  protected:
    void SetUp() override {
        devices->addDevice(device(kBuiltIn, true, transportPCI));
        devices->setDefaultInput(kBuiltIn);
        addDriverDevices();
        hostReportsPublication = true;
    }
};

TEST_F(MicLeftoverTest, AnInstalledDriverIsReloadingUntilPublishedAfresh) {
    ASSERT_TRUE(writeMicDriverRecord(dir.path(), 13));
    publishWorks = false;
    make();
    bridge->drainQueues();
    EXPECT_EQ(publishes.load(), 1) << "the devices found are published afresh at start";
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "driver_reloading");
    EXPECT_FALSE(bridge->statusSnapshot().driverLoaded);
    EXPECT_EQ(bridge->enableStandby(),
              (ServiceActionResult{false, "driver_reloading", "手机麦克风正在加载，请稍候 2 秒重试"}));
    EXPECT_EQ(bridge->startSiriMic(), (ServiceActionResult{false, "driver_reloading", std::nullopt}));
    EXPECT_TRUE(devices->writes().empty()) << "nothing switched to a microphone nobody feeds";

    // The server's next appearance publishes them; from then on the microphone is ready.
    publishWorks = true;
    devices->setServerPresent(true);
    bridge->drainQueues();
    EXPECT_EQ(publishes.load(), 2);
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "ready");
    EXPECT_EQ(bridge->enableStandby(), (ServiceActionResult{true, "standby", std::nullopt}));
}

TEST_F(MicLeftoverTest, AnInstallThatFindsLeftoversPublishesAndAnswersOnlyOnceFed) {
    publishWorks = false;
    make();
    bridge->drainQueues();
    ASSERT_EQ(withdrawals.load(), 1) << "without a record the leftovers are taken down at start";
    EXPECT_EQ(bridge->statusSnapshot().statusCode(), "driver_missing");
    addDriverDevices();  // a second leftover, appearing after the start

    auto slot = std::make_shared<Guarded<std::optional<ServiceActionResult>>>();
    bridge->installEmbeddedDriver(
        [slot](ServiceActionResult r) { slot->withLock([&](auto& s) { s = std::move(r); }); });
    bridge->drainQueues();
    EXPECT_FALSE(slot->snapshot()) << "found devices are not taken for fed ones";
    // A publication refused at first is tried again at the next check.
    publishWorks = true;
    advance(0.2);
    EXPECT_EQ(slot->snapshot(), (ServiceActionResult{true, "installed", std::nullopt}));
    EXPECT_EQ(publishes.load(), 2);
}

}  // namespace
}  // namespace tavlin
