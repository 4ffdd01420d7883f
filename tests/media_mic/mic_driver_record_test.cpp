// The microphone driver's installation record and the rule that tells an outdated driver.
#include <gtest/gtest.h>

#include <filesystem>

#include "TavlinMac/media/mic/mic_driver_record.h"
#include "base/version.h"
#include "mic-driver/corvane_mic.h"
#include "tests/support/fake_audio_devices.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace tavlin {
namespace {

TEST(MicDriverRecordTest, VersionsAreDecimalNumbersWithAnOptionalSign) {
    struct Case {
        const char* text;
        std::optional<int64_t> version;
    };
    const Case cases[] = {
        {"13", 13},      {"+13\n", 13}, {" -2 ", -2}, {"", std::nullopt},         {"+", std::nullopt},
        {"++1", std::nullopt}, {"1.5", std::nullopt}, {"12a", std::nullopt}, {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDriverVersion(c.text), c.version) << c.text;
}

TEST(MicDriverRecordTest, TheRecordIsWrittenReadAndRemoved) {
    TempDir dir;
    EXPECT_FALSE(readMicDriverRecord(dir.path()).present);
    EXPECT_TRUE(removeMicDriverRecord(dir.path()));
    ASSERT_TRUE(writeMicDriverRecord(dir.path(), 13));
    const MicDriverRecord record = readMicDriverRecord(dir.path());
    EXPECT_TRUE(record.present);
    EXPECT_EQ(record.version, 13);
    // A damaged record is there but holds no version.
    writeTextFile(dir.path() / "CorvaneMic.driver", "garbled");
    EXPECT_TRUE(readMicDriverRecord(dir.path()).present);
    EXPECT_FALSE(readMicDriverRecord(dir.path()).version);
    EXPECT_TRUE(removeMicDriverRecord(dir.path()));
    EXPECT_FALSE(readMicDriverRecord(dir.path()).present);
}

TEST(MicDriverRecordTest, TheCarriedVersionIsTheDriversOwn) {
    EXPECT_EQ(carriedMicDriverVersion, int64_t(corvane_mic::kBundleVersion));
}

TEST(MicDriverRecordTest, OutdatedDriversAreRecognized) {
    struct Case {
        const char* name;
        bool feedPresent;
        uint32_t micTransport;
        std::optional<int64_t> carried;
        std::optional<int64_t> installed;
        bool upToDate;
    };
    const Case cases[] = {
        {"installed below carried", true, transportUSB, 13, 12, false},
        {"installed above carried", true, transportUSB, 12, 13, true},
        {"installed equal", true, transportUSB, 13, 13, true},
        {"an unreadable record", true, transportUSB, 13, std::nullopt, false},
        {"no carried version", true, transportUSB, std::nullopt, std::nullopt, true},
        {"a microphone of the virtual transport", true, transportVirtual, 13, 13, false},
        {"the feed missing", false, transportUSB, 13, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioDevices devices;
        AudioDeviceInfo mic;
        mic.id = "com.corvane.pro.mic.input";
        mic.input = true;
        mic.transport = c.micTransport;
        devices.addDevice(mic);
        if (c.feedPresent) {
            AudioDeviceInfo feed;
            feed.id = "com.corvane.pro.mic.feed";
            devices.addDevice(feed);
        }
        EXPECT_EQ(isDriverUpToDate(devices, c.carried, c.installed), c.upToDate);
    }
}

}  // namespace
}  // namespace tavlin
