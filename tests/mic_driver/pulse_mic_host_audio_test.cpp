// The driver's PulseAudio host against the sound server of scripts/test-env.sh, read back through
// pactl and recorded with parec.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

#include "mic-driver/corvane_mic.h"
#include "mic-driver/host/pulse/pulse_mic_host.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/support/mic_host/pulse_recorder.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

constexpr const char* kSink = "com.corvane.pro.mic.feed";
constexpr const char* kSource = "com.corvane.pro.mic.input";

// The block of `pactl list <kind>` about the named device.
std::string deviceBlock(const std::string& kind, const std::string& name) {
    const auto text = pulse_test::pactl("list " + kind);
    if (!text) return {};
    const auto at = text->find("Name: " + name + "\n");
    if (at == std::string::npos) return {};
    const auto end = text->find("\n\n", at);
    return text->substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class PulseMicHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
        ASSERT_TRUE(host.publish());
    }

    static bool listed(const std::string& kind, const std::string& name) {
        const auto text = pulse_test::pactl("list short " + kind);
        return text && text->find("\t" + name + "\t") != std::string::npos;
    }

    // Records `frames` samples of the source after the first 200 ms (none when they do not come).
    static std::vector<float> record(size_t frames) {
        test::PulseRecorder recorder(kSource);
        EXPECT_TRUE(recorder.recording());
        const size_t settle = 48000 / 5;
        if (!waitUntil([&] { return recorder.received() >= settle + frames; })) return {};
        auto samples = recorder.stop();
        return {samples.begin() + long(settle), samples.begin() + long(settle + frames)};
    }

    PulseThreadedConnection connection;
    PulseMicHost host{connection, CorvaneMicPlugInFactory};
};

TEST_F(PulseMicHostTest, PublishingShowsBothDevicesUnderTheirUIDs) {
    const std::string sink = deviceBlock("sinks", kSink);
    ASSERT_FALSE(sink.empty());
    EXPECT_NE(sink.find("Description: Tavlin Mic Feed"), std::string::npos) << sink;
    EXPECT_NE(sink.find("float32le 1ch 48000Hz"), std::string::npos) << sink;

    const std::string source = deviceBlock("sources", kSource);
    ASSERT_FALSE(source.empty());
    EXPECT_NE(source.find("Description: Tavlin Wireless Mic"), std::string::npos) << source;
    EXPECT_NE(source.find("device.bus = \"usb\""), std::string::npos) << source;
    EXPECT_NE(source.find("tavlin.driver.version = \"" + std::to_string(corvane_mic::kBundleVersion) + "\""),
              std::string::npos)
        << source;
    EXPECT_NE(source.find(std::string("Monitor of Sink: n/a")), std::string::npos) << source;
    EXPECT_EQ(host.sinkName(), kSink);
    EXPECT_EQ(host.sourceName(), kSource);

    host.withdraw();
    EXPECT_FALSE(host.published());
    EXPECT_FALSE(listed("sinks", kSink));
    EXPECT_FALSE(listed("sources", kSource));
    // Publishing again works after a withdrawal.
    ASSERT_TRUE(host.publish());
    EXPECT_TRUE(listed("sources", kSource));
}

TEST_F(PulseMicHostTest, TheFeedClientReachesARecorderAndSilenceFollowsIt) {
    double phase = 0;
    std::atomic<size_t> rendered{0};
    ASSERT_TRUE(host.attachFeed([&phase, &rendered](float* samples, size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            samples[i] = float(0.5 * std::sin(phase));
            phase += 2 * M_PI * 1000 / 48000;
            if (phase > 2 * M_PI) phase -= 2 * M_PI;
        }
        rendered.fetch_add(frames);
    }));
    EXPECT_TRUE(waitUntil([&] { return host.deviceRunningSomewhere(6); }));
    // Record once the feed flows.
    ASSERT_TRUE(waitUntil([&] { return rendered.load() > 48000 / 5; }));

    const auto sine = record(48000);
    ASSERT_EQ(sine.size(), 48000u);
    // The frequency from the spacing of zero crossings (the median, so that a gap left by a late
    // write on a busy machine does not count).
    std::vector<size_t> spacings;
    size_t lastCrossing = 0;
    float peak = 0;
    for (size_t i = 1; i < sine.size(); ++i) {
        peak = std::max(peak, std::fabs(sine[i]));
        if ((sine[i - 1] < 0) == (sine[i] < 0)) continue;
        if (lastCrossing != 0) spacings.push_back(i - lastCrossing);
        lastCrossing = i;
    }
    ASSERT_GT(spacings.size(), 1000u) << "at least half a second of the tone";
    std::nth_element(spacings.begin(), spacings.begin() + long(spacings.size() / 2), spacings.end());
    const double frequency = 48000.0 / (2.0 * double(spacings[spacings.size() / 2]));
    EXPECT_NEAR(frequency, 1000, 25);
    EXPECT_NEAR(peak, 0.5, 0.02) << "the full level, neither scaled nor clipped";

    host.detachFeed();
    EXPECT_FALSE(host.deviceRunningSomewhere(6));
    const auto silence = record(24000);
    ASSERT_EQ(silence.size(), 24000u);
    EXPECT_EQ(*std::max_element(silence.begin(), silence.end(),
                                [](float a, float b) { return std::fabs(a) < std::fabs(b); }),
              0.0f);
}

TEST_F(PulseMicHostTest, ARecorderMakesTheMicrophoneRunSomewhere) {
    EXPECT_FALSE(host.deviceRunningSomewhere(2));
    {
        test::PulseRecorder recorder(kSource);
        ASSERT_TRUE(recorder.recording());
        EXPECT_TRUE(waitUntil([] { return pulse_test::sourceState(kSource) == "RUNNING"; }));
        EXPECT_TRUE(waitUntil([&] { return host.deviceRunningSomewhere(2); }));
    }
    EXPECT_TRUE(waitUntil([&] { return !host.deviceRunningSomewhere(2); }));
}

TEST_F(PulseMicHostTest, WithdrawingEndsTheFeedAndTheRunningState) {
    ASSERT_TRUE(
        host.attachFeed([](float* samples, size_t frames) { std::fill(samples, samples + frames, 0.25f); }));
    test::PulseRecorder recorder(kSource);
    ASSERT_TRUE(waitUntil([&] { return host.deviceRunningSomewhere(2); }));
    host.withdraw();
    EXPECT_FALSE(host.deviceRunningSomewhere(2));
    EXPECT_FALSE(host.deviceRunningSomewhere(6));
    EXPECT_FALSE(listed("sinks", kSink));
    EXPECT_FALSE(listed("sources", kSource));
    EXPECT_FALSE(host.attachFeed([](float*, size_t) {})) << "nothing to play into";
}

// The modules loaded on the server: index, name and arguments.
struct LoadedModule {
    std::string index;
    std::string name;
    std::string arguments;
};

std::vector<LoadedModule> loadedModules() {
    std::vector<LoadedModule> modules;
    std::istringstream lines(pulse_test::pactl("list short modules").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        if (columns.size() >= 3) modules.push_back({columns[0], columns[1], columns[2]});
    }
    return modules;
}

bool moduleLoaded(const std::string& index) {
    const auto modules = loadedModules();
    return std::any_of(modules.begin(), modules.end(),
                       [&](const LoadedModule& m) { return m.index == index; });
}

std::optional<std::string> loadModule(const std::string& name, const std::string& arguments) {
    std::string quoted = "'";
    for (char c : arguments) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    auto index = pulse_test::pactl("load-module " + name + " " + quoted);
    if (!index) return std::nullopt;
    while (!index->empty() && std::isspace(static_cast<unsigned char>(index->back()))) index->pop_back();
    return index;
}

// Modules as a run before this one left them (a crash, a kill), loaded behind the host's back.
TEST(PulseMicHostLeftoverTest, LeftoversAreTakenOverReplacedOrLeftAlone) {
    const auto reason = pulse_test::unavailableReason();
    ASSERT_FALSE(reason) << *reason;
    // Exactly what this build loads, read from a host that published it.
    std::string sinkArguments, sourceArguments;
    {
        PulseThreadedConnection connection;
        PulseMicHost host{connection, CorvaneMicPlugInFactory};
        ASSERT_TRUE(host.publish());
        for (const LoadedModule& m : loadedModules()) {
            if (m.arguments.rfind(std::string("sink_name=") + kSink + " ", 0) == 0)
                sinkArguments = m.arguments;
            if (m.arguments.rfind(std::string("source_name=") + kSource + " ", 0) == 0)
                sourceArguments = m.arguments;
        }
    }
    ASSERT_NE(sinkArguments.find("tavlin.driver.version="), std::string::npos) << sinkArguments;
    ASSERT_FALSE(sourceArguments.empty());
    const std::string oldSink = std::string("sink_name=") + kSink + " format=float32le rate=48000 channels=1";
    const std::string oldSource = std::string("source_name=") + kSource + " master=" + kSink +
                                  ".monitor channels=1 source_properties='tavlin.driver.version=\"0\"'";
    const std::string elsewhere =
        std::string("source_name=") + kSource + " master=" + pulse_test::sinkName + ".monitor channels=1";

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> leftovers;  // module, arguments
        bool publishes;
        bool takenOver;  // the leftovers' modules stay and serve
    };
    const Case cases[] = {
        {"what this build loads",
         {{"module-null-sink", sinkArguments}, {"module-remap-source", sourceArguments}},
         true,
         true},
        {"an older build's sink without the property, master of a source of ours",
         {{"module-null-sink", oldSink}, {"module-remap-source", oldSource}},
         true,
         false},
        {"a source of ours alone, on another master",
         {{"module-remap-source", elsewhere + " source_properties='tavlin.driver.version=\"1\"'"}},
         true,
         false},
        {"another program's sink under the feed's name", {{"module-null-sink", oldSink}}, false, false},
        {"another program's source under the microphone's name",
         {{"module-remap-source", elsewhere}},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> left;
        for (const auto& [module, arguments] : c.leftovers) {
            const auto index = loadModule(module, arguments);
            ASSERT_TRUE(index) << arguments;
            left.push_back(*index);
        }
        {
            PulseThreadedConnection connection;
            PulseMicHost host{connection, CorvaneMicPlugInFactory};
            EXPECT_EQ(host.publish(), c.publishes);
            EXPECT_EQ(host.published(), c.publishes);
            if (c.publishes) {
                // One pair, under the UIDs, marked as ours.
                EXPECT_EQ(pulse_test::devicesNamed("sinks", kSink), std::vector<std::string>{kSink});
                EXPECT_EQ(pulse_test::devicesNamed("sources", kSource), std::vector<std::string>{kSource});
                EXPECT_NE(deviceBlock("sinks", kSink).find("tavlin.driver.version = "), std::string::npos);
                for (const std::string& index : left) EXPECT_EQ(moduleLoaded(index), c.takenOver) << index;
            } else {
                // Nothing beside the other program's device, which stays, a withdrawal included.
                EXPECT_EQ(pulse_test::devicesNamed("sinks", kSink).size() +
                              pulse_test::devicesNamed("sources", kSource).size(),
                          1u);
                host.withdraw();
                for (const std::string& index : left) EXPECT_TRUE(moduleLoaded(index)) << index;
            }
        }
        for (const std::string& index : left)
            if (moduleLoaded(index)) pulse_test::pactl("unload-module " + index);
        EXPECT_TRUE(pulse_test::devicesNamed("sinks", kSink).empty());
        EXPECT_TRUE(pulse_test::devicesNamed("sources", kSource).empty());
    }
}

}  // namespace
}  // namespace tavlin
