// The plug-in's entry: the factory, QueryInterface, reference counting, Initialize and the calls it
// refuses; and the shared library a host loads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "mic-driver/driver_state.h"
#include "tests/mic_driver/driver_test_fixture.h"

namespace tavlin::test {
namespace {

using EntryTest = DriverTest;

TEST_F(EntryTest, FactoryAnswersOnlyThePlugInType) {
    EXPECT_EQ(CorvaneMicPlugInFactory(nullptr, &kAudioServerPlugInTypeUUID), driverReference());
    EXPECT_EQ(CorvaneMicPlugInFactory(nullptr, &kAudioServerPlugInDriverInterfaceUUID), nullptr);
    EXPECT_EQ(CorvaneMicPlugInFactory(nullptr, &IUnknownUUID), nullptr);
    EXPECT_EQ(CorvaneMicPlugInFactory(nullptr, nullptr), nullptr);
    CFUUID almost = kAudioServerPlugInTypeUUID;
    almost.value.bytes[15] ^= 1;
    EXPECT_EQ(CorvaneMicPlugInFactory(nullptr, &almost), nullptr);
}

TEST_F(EntryTest, QueryInterfaceMatrix) {
    // The host's load took one reference.
    EXPECT_EQ(corvane_mic::gPlugInRefCount.load(), 1u);
    const auto& calls = host->calls();
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(calls.QueryInterface(host->driver(), IUnknownUUID.value, nullptr),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(calls.QueryInterface(host->driver(), kAudioServerPlugInTypeUUID.value, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(corvane_mic::gPlugInRefCount.load(), 1u);
    for (const CFUUID& uuid : {IUnknownUUID, kAudioServerPlugInDriverInterfaceUUID}) {
        out = nullptr;
        EXPECT_EQ(calls.QueryInterface(host->driver(), uuid.value, &out), 0);
        EXPECT_EQ(out, driverReference());
    }
    EXPECT_EQ(corvane_mic::gPlugInRefCount.load(), 3u);
    EXPECT_EQ(calls.AddRef(host->driver()), 4u);
    EXPECT_EQ(calls.Release(host->driver()), 3u);
}

TEST_F(EntryTest, ReleaseStopsAtZero) {
    const auto& calls = host->calls();
    EXPECT_EQ(calls.Release(host->driver()), 0u);
    EXPECT_EQ(calls.Release(host->driver()), 0u);
    EXPECT_EQ(corvane_mic::gPlugInRefCount.load(), 0u);
    EXPECT_EQ(calls.AddRef(host->driver()), 1u);
}

TEST_F(EntryTest, ZeroTimebaseIsTreatedAsOne) {
    for (const auto& [numer, denom] : {std::pair{0u, 0u}, std::pair{0u, 1u}, std::pair{1u, 0u}}) {
        SCOPED_TRACE(std::to_string(numer) + "/" + std::to_string(denom));
        FakeHostClock zero(5000000000ull, numer, denom);
        ASSERT_EQ(host->initialize(), 0);
        EXPECT_EQ(corvane_mic::gTimebaseNumer, 1u);
        EXPECT_EQ(corvane_mic::gTimebaseDenom, 1u);
        EXPECT_DOUBLE_EQ(corvane_mic::gHostTicksPerFrame, 1e9 / 48000.0);
    }
    FakeHostClock ticks(5000000000ull, 125, 3);
    ASSERT_EQ(host->initialize(), 0);
    EXPECT_DOUBLE_EQ(corvane_mic::gHostTicksPerFrame, 3 * 1e9 / 125 / 48000.0);
}

TEST_F(EntryTest, DeviceSetIsFixed) {
    const auto& calls = host->calls();
    AudioObjectID created = 0;
    EXPECT_EQ(calls.CreateDevice(host->driver(), nullptr, nullptr, &created),
              kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(calls.DestroyDevice(host->driver(), 2), kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(calls.AddDeviceClient(host->driver(), 2, nullptr), 0);
    EXPECT_EQ(calls.RemoveDeviceClient(host->driver(), 2, nullptr), 0);
    EXPECT_EQ(calls.PerformDeviceConfigurationChange(host->driver(), 2, 0, nullptr), 0);
    EXPECT_EQ(calls.AbortDeviceConfigurationChange(host->driver(), 6, 0, nullptr), 0);
}

TEST_F(EntryTest, InitializeSilencesTheRingAndAsksForAResync) {
    // A previous session left audio and positions behind.
    host->startIO(6);
    std::vector<float> loud(1000, 0.5f);
    host->writeMix(6, loud);
    std::vector<float> read(256);
    host->readInput(2, read);
    host->stopIO(6);
    ASSERT_EQ(corvane_mic::gMicNeedsResync.load(), 0u);
    host->set(4, fourCC("lcsv"), 0.25f);

    ASSERT_EQ(host->initialize(), 0);
    EXPECT_EQ(corvane_mic::gRingWritePos.load(), 0u);
    EXPECT_EQ(corvane_mic::gRingReadPos.load(), 0u);
    EXPECT_EQ(corvane_mic::gFeedSessionStartPos.load(), 0u);
    EXPECT_EQ(corvane_mic::gLastFeedHostTime.load(), 0u);
    EXPECT_EQ(corvane_mic::gMicNeedsResync.load(), 1u);
    for (float sample : corvane_mic::gRingSamples) ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(host->value<Float32>(4, fourCC("lcsv")), 0.25f) << "the volume outlives initialization";
    EXPECT_EQ(host->value<UInt32>(6, fourCC("goin")), 0u);
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        while (const size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
        ::pclose(pipe);
    }
    return out;
}

TEST(DriverLibraryTest, ExportsOnlyTheFactory) {
    const std::string table = run(std::string("nm -D --defined-only ") + TAVLIN_CORVANEMIC_LIBRARY);
    ASSERT_FALSE(table.empty());
    std::istringstream lines(table);
    std::string line;
    std::vector<std::string> exported;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        // The sanitizers' runtimes add their own entry points to instrumented libraries.
        if (name.rfind("__asan_", 0) == 0 || name.rfind("__ubsan_", 0) == 0 || name.rfind("__tsan_", 0) == 0)
            continue;
        exported.push_back(name);
    }
    EXPECT_EQ(exported, std::vector<std::string>{"CorvaneMicPlugInFactory"});
}

TEST(DriverLibraryTest, WorksWhenTheHostLoadsIt) {
    void* library = ::dlopen(TAVLIN_CORVANEMIC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto factory = reinterpret_cast<AudioServerPlugInFactory>(::dlsym(library, "CorvaneMicPlugInFactory"));
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(factory, &CorvaneMicPlugInFactory) << "the library's own factory, not the test's copy";
    {
        SimulatedAudioHost loaded(factory);
        ASSERT_TRUE(loaded.load());
        ASSERT_EQ(loaded.initialize(), 0);
        EXPECT_NE(loaded.driver(), driverReference());
        EXPECT_EQ(loaded.objects(), (std::vector<AudioObjectID>{1, 2, 6, 3, 4, 5, 7}));
        EXPECT_EQ(loaded.string(2, fourCC("lnam")), "Tavlin Wireless Mic");
        EXPECT_EQ(loaded.deviceForUID("com.corvane.pro.mic.feed"), 6u);
        ASSERT_EQ(loaded.set(5, fourCC("bcvl"), UInt32(1)), 0);
        EXPECT_EQ(loaded.notifications().size(), 1u);

        // Audio goes round on the library's real clock.
        ASSERT_EQ(loaded.startIO(6), 0);
        ASSERT_EQ(loaded.startIO(2), 0);
        ASSERT_EQ(loaded.set(5, fourCC("bcvl"), UInt32(0)), 0);
        std::vector<float> feed(480);
        for (size_t i = 0; i < feed.size(); ++i) feed[i] = float(i + 1) / 1000.0f;
        loaded.writeMix(6, feed);
        std::vector<float> mic(480);
        loaded.readInput(2, mic);
        EXPECT_EQ(mic, feed);
        EXPECT_TRUE(loaded.runningSomewhere(2));
    }
    ::dlclose(library);
}

}  // namespace
}  // namespace tavlin::test
