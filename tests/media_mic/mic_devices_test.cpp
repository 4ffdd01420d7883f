// Finding the microphone driver's devices by their identities.
#include <gtest/gtest.h>

#include "TavlinMac/media/mic/mic_devices.h"
#include "tests/support/fake_audio_devices.h"

namespace tavlin {
namespace {

AudioDeviceInfo device(const std::string& id, const std::string& name, bool input) {
    AudioDeviceInfo info;
    info.id = id;
    info.name = name;
    info.input = input;
    return info;
}

TEST(MicDevicesTest, DevicesAreFoundByTheirIdentitiesInOrder) {
    struct Case {
        const char* name;
        std::vector<AudioDeviceInfo> devices;
        std::optional<AudioDeviceID> mic;
        std::optional<AudioDeviceID> feed;
    };
    const Case cases[] = {
        {"the current identities",
         {device("com.corvane.pro.mic.input", "Tavlin Wireless Mic", true),
          device("com.corvane.pro.mic.feed", "Tavlin Feed", false)},
         "com.corvane.pro.mic.input",
         "com.corvane.pro.mic.feed"},
        {"the alternative identities",
         {device("com.oxenfold.tavlin.mic.input", "Mic", true), device("com.oxenfold.tavlin.mic.feed", "Feed", false)},
         "com.oxenfold.tavlin.mic.input",
         "com.oxenfold.tavlin.mic.feed"},
        {"the current identity before the alternative",
         {device("com.oxenfold.tavlin.mic.input", "Old", true), device("com.corvane.pro.mic.input", "New", true)},
         "com.corvane.pro.mic.input",
         std::nullopt},
        {"a device that only carries the microphone's names",
         {device("usb-mic", "  tavlin wireless mic\n", true), device("other", "Corvane iPhone Mic", true),
          device("feed-by-name", "Tavlin Feed", false)},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioDevices devices;
        for (const AudioDeviceInfo& d : c.devices) devices.addDevice(d);
        EXPECT_EQ(findMicDevice(devices), c.mic);
        EXPECT_EQ(findFeedDevice(devices), c.feed);
        EXPECT_EQ(isDriverLoaded(devices), c.mic && c.feed);
    }
}

TEST(MicDevicesTest, AnUnreadableDeviceListFindsNothing) {
    FakeAudioDevices devices;
    devices.addDevice(device("com.corvane.pro.mic.input", "Mic", true));
    devices.addDevice(device("com.corvane.pro.mic.feed", "Feed", false));
    EXPECT_TRUE(isDriverLoaded(devices));
    devices.setUnreadable(true);
    EXPECT_FALSE(findMicDevice(devices));
    EXPECT_FALSE(isDriverLoaded(devices));
}

}  // namespace
}  // namespace tavlin
