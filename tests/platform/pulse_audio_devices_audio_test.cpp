// The device view on the shared threaded connection against the PulseAudio of scripts/test-env.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>
#include <memory>
#include <string>

#include "platform/pulse/pulse_audio_devices.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/support/mic_host/pulse_recorder.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

const std::string monitor = std::string(pulse_test::sinkName) + ".monitor";

class PulseAudioDevicesAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
    }
    // Loads a null sink with properties ("key=value key=value") for the test and unloads it when the test ends.
    void loadSink(const std::string& name, const std::string& properties) {
        const auto module = pulse_test::pactl("load-module module-null-sink sink_name=" + name +
                                              " 'sink_properties=\"" + properties + "\"'");
        ASSERT_TRUE(module);
        modules.push_back(std::stoul(*module));
    }
    void TearDown() override {
        for (unsigned long module : modules) pulse_test::pactl("unload-module " + std::to_string(module));
    }

    PulseThreadedConnection connection;
    PulseAudioDevices devices{connection};
    std::vector<unsigned long> modules;
};

TEST_F(PulseAudioDevicesAudioTest, ListsSinksAsOutputsAndSourcesAsInputs) {
    const auto all = devices.devices();
    ASSERT_TRUE(all);
    const auto byId = [&](const std::string& id) {
        return std::find_if(all->begin(), all->end(), [&](const AudioDeviceInfo& d) { return d.id == id; });
    };
    ASSERT_NE(byId(pulse_test::sinkName), all->end());
    EXPECT_FALSE(byId(pulse_test::sinkName)->input);
    ASSERT_NE(byId(monitor), all->end());
    EXPECT_TRUE(byId(monitor)->input);
    EXPECT_EQ(devices.deviceForUID(monitor), monitor);
    EXPECT_FALSE(devices.deviceForUID("tavlin_no_such_device"));
    EXPECT_FALSE(devices.deviceForUID(""));
    EXPECT_TRUE(devices.isDeviceAlive(pulse_test::sinkName));
    EXPECT_FALSE(devices.isDeviceAlive("tavlin_no_such_device"));
    EXPECT_EQ(devices.transportType("tavlin_no_such_device"), 0u);
}

TEST_F(PulseAudioDevicesAudioTest, NameIsTheDescriptionAndTransportTheBus) {
    struct Case {
        const char* sink;
        const char* bus;  // nullptr: none given
        uint32_t transport;
    };
    const Case cases[] = {
        {"tavlin_bus_usb", "usb", transportUSB},
        {"tavlin_bus_bluetooth", "bluetooth", transportBluetooth},
        {"tavlin_bus_pci", "pci", transportPCI},
        {"tavlin_bus_firewire", "firewire", transportVirtual},
        {"tavlin_bus_none", nullptr, transportVirtual},
    };
    for (const Case& c : cases) {
        std::string properties = "device.description=Desk";
        if (c.bus) properties += std::string(" device.bus=") + c.bus;
        loadSink(c.sink, properties);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        EXPECT_EQ(devices.transportType(c.sink), c.transport);
        EXPECT_EQ(devices.deviceName(c.sink), "Desk");
    }
}

TEST_F(PulseAudioDevicesAudioTest, DefaultInputIsReadAndSetAndRefusedForNonInputs) {
    loadSink("tavlin_default_input", "device.description=Second");
    const auto before = devices.defaultInputDevice();
    ASSERT_TRUE(before);
    const std::string other = *before == monitor ? "tavlin_default_input.monitor" : monitor;
    EXPECT_TRUE(devices.setDefaultInputDevice(other));
    EXPECT_EQ(devices.defaultInputDevice(), other);
    EXPECT_FALSE(devices.setDefaultInputDevice("tavlin_no_such_device"));
    EXPECT_FALSE(devices.setDefaultInputDevice(pulse_test::sinkName));
    EXPECT_EQ(devices.defaultInputDevice(), other);
    EXPECT_TRUE(devices.setDefaultInputDevice(*before));
}

TEST_F(PulseAudioDevicesAudioTest, RunningListenerFollowsARecorderUntilRemoved) {
    EXPECT_FALSE(devices.addRunningListener("tavlin_no_such_device", [] {}));
    std::atomic<int> calls{0};
    const auto id = devices.addRunningListener(monitor, [&] { calls.fetch_add(1); });
    ASSERT_TRUE(id);
    EXPECT_FALSE(devices.isRunningSomewhere(monitor));
    auto recorder = std::make_unique<test::PulseRecorder>(monitor);
    ASSERT_TRUE(recorder->recording());
    EXPECT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(devices.isRunningSomewhere(monitor));
    recorder->stop();
    recorder.reset();
    EXPECT_TRUE(waitUntil([&] { return calls.load() == 2; }));
    EXPECT_FALSE(devices.isRunningSomewhere(monitor));

    devices.removeRunningListener(*id);
    recorder = std::make_unique<test::PulseRecorder>(monitor);
    EXPECT_TRUE(waitUntil([&] { return devices.isRunningSomewhere(monitor); }));
    recorder.reset();
    EXPECT_TRUE(waitUntil([&] { return !devices.isRunningSomewhere(monitor); }));
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(PulseAudioDevicesAudioTest, OurOwnCaptureOfAnInputIsNoDemandForIt) {
    std::atomic<int> calls{0};
    ASSERT_TRUE(devices.addRunningListener(monitor, [&] { calls.fetch_add(1); }));
    // The system-sound capture records the default output's monitor: it runs, but for nobody.
    PulseSystemAudioCapture capture(connection);
    SystemAudioCapture::TapParameters parameters;
    parameters.tapName = "test tap";
    std::atomic<size_t> captured{0};
    auto tap = capture.start(parameters, [&](std::span<const AudioBufferView>) { captured.fetch_add(1); }, nullptr);
    ASSERT_TRUE(tap.tap) << tap.error;
    ASSERT_TRUE(waitUntil([&] { return captured.load() > 10; }));
    EXPECT_EQ(pulse_test::sourceState(monitor), "RUNNING");
    EXPECT_FALSE(devices.isRunningSomewhere(monitor));
    // Another program recording it is, and its end is the end of the demand.
    auto recorder = std::make_unique<test::PulseRecorder>(monitor);
    ASSERT_TRUE(recorder->recording());
    EXPECT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(devices.isRunningSomewhere(monitor));
    recorder.reset();
    EXPECT_TRUE(waitUntil([&] { return calls.load() == 2; }));
    EXPECT_FALSE(devices.isRunningSomewhere(monitor));
    tap.tap.reset();
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(PulseAudioDevicesAudioTest, RunningListenerIsToldWhenItsDeviceGoesAway) {
    loadSink("tavlin_going_away", "device.description=Going");
    std::atomic<int> calls{0};
    ASSERT_TRUE(devices.addRunningListener("tavlin_going_away.monitor", [&] { calls.fetch_add(1); }));
    test::PulseRecorder recorder("tavlin_going_away.monitor");
    ASSERT_TRUE(recorder.recording());
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    ASSERT_TRUE(pulse_test::pactl("unload-module " + std::to_string(modules.back())));
    modules.pop_back();
    EXPECT_TRUE(waitUntil([&] { return calls.load() == 2; }));
    EXPECT_FALSE(devices.isDeviceAlive("tavlin_going_away.monitor"));
}

}  // namespace
}  // namespace tavlin

namespace tavlin {
namespace {

TEST_F(PulseAudioDevicesAudioTest, OutputUnitPlaysWhatItsRenderCallbackGives) {
    EXPECT_FALSE(devices.makeOutputUnit("tavlin_no_such_device", [](float*, size_t) {}));
    test::PulseRecorder recorder(monitor);
    ASSERT_TRUE(recorder.recording());
    std::atomic<size_t> rendered{0};
    auto unit = devices.makeOutputUnit(pulse_test::sinkName, [&](float* samples, size_t frames) {
        std::fill(samples, samples + frames, 0.25f);
        rendered.fetch_add(frames);
    });
    ASSERT_TRUE(unit);
    EXPECT_TRUE(waitUntil([&] { return rendered.load() >= 48000 / 4; }));
    const auto samples = recorder.stop();
    EXPECT_NE(std::find_if(samples.begin(), samples.end(), [](float s) { return std::abs(s - 0.25f) < 0.01f; }),
              samples.end());
    unit.reset();
    const size_t after = rendered.load();
    EXPECT_TRUE(waitUntil([&] { return !devices.isRunningSomewhere(pulse_test::sinkName); }));
    EXPECT_EQ(rendered.load(), after);
}

TEST_F(PulseAudioDevicesAudioTest, FeedDeviceUnitsAreTheFeedClientAndOnlyTheLatestDetaches) {
    std::vector<std::string> calls;
    bool refuse = false;
    devices.setFeedClient(PulseAudioDevices::FeedClient{
        "tavlin_feed",
        [&](AudioDevices::Render render) {
            calls.push_back(render ? "attach" : "attach-empty");
            return !refuse;
        },
        [&] { calls.push_back("detach"); }});
    auto first = devices.makeOutputUnit("tavlin_feed", [](float*, size_t) {});
    auto second = devices.makeOutputUnit("tavlin_feed", [](float*, size_t) {});
    ASSERT_TRUE(first && second);
    first.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"attach", "attach"}));
    second.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"attach", "attach", "detach"}));
    refuse = true;
    EXPECT_FALSE(devices.makeOutputUnit("tavlin_feed", [](float*, size_t) {}));
}

}  // namespace
}  // namespace tavlin
