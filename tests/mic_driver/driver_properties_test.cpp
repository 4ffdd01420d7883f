// The driver's property vocabulary through the simulated host: values by selector, object and scope,
// the set rules and the notifications they send.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/mic_driver/driver_test_fixture.h"

namespace tavlin::test {
namespace {

constexpr UInt32 glob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 inpt = kAudioObjectPropertyScopeInput;
constexpr UInt32 outp = kAudioObjectPropertyScopeOutput;
constexpr OSStatus kSiz = kAudioHardwareBadPropertySizeError;
constexpr OSStatus kObj = kAudioHardwareBadObjectError;
constexpr OSStatus kWho = kAudioHardwareUnknownPropertyError;

std::vector<UInt32> words(const SimulatedAudioHost::Reply& reply) {
    std::vector<UInt32> out(reply.data.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), reply.data.data(), out.size() * 4);
    return out;
}

using PropertiesTest = DriverTest;

struct WordCase {
    const char* what;
    AudioObjectID object;
    const char* selector;
    UInt32 scope;
    UInt32 room;
    OSStatus status;
    std::vector<UInt32> value;  // the words written on success
};

TEST_F(PropertiesTest, WordValuesBySelectorObjectAndScope) {
    const std::vector<WordCase> cases = {
        {"plug-in owns both devices", 1, "ownd", glob, 8, 0, {2, 6}},
        {"plug-in device list truncated", 1, "dev#", glob, 4, 0, {2}},
        {"mic owned objects, room for two", 2, "ownd", glob, 8, 0, {3, 4}},
        {"mic owned objects, no room", 2, "ownd", glob, 0, 0, {}},
        {"mic owned objects in the output scope", 2, "ownd", outp, 12, 0, {}},
        {"mic owned objects in its own scope", 2, "ownd", inpt, 12, 0, {3, 4, 5}},
        {"feed owned objects in its own scope", 6, "ownd", outp, 4, 0, {7}},
        {"feed owned objects in the input scope", 6, "ownd", inpt, 4, 0, {}},
        {"feed owned objects without room", 6, "ownd", glob, 3, 0, {}},
        {"mic streams in the output scope", 2, "stm#", outp, 4, 0, {}},
        {"mic streams in the global scope", 2, "stm#", glob, 4, 0, {3}},
        {"mic streams in its own scope", 2, "stm#", inpt, 4, 0, {3}},
        {"mic streams without room", 2, "stm#", glob, 3, 0, {}},
        {"feed streams in its own scope", 6, "stm#", outp, 4, 0, {7}},
        {"feed streams in the input scope", 6, "stm#", inpt, 4, 0, {}},
        {"mic controls", 2, "ctrl", glob, 8, 0, {4, 5}},
        {"mic controls in the output scope", 2, "ctrl", outp, 8, 0, {}},
        {"feed has no controls", 6, "ctrl", glob, 8, 0, {}},
        {"mic default device in the input scope", 2, "dflt", inpt, 4, 0, {1}},
        {"mic default device in the global scope", 2, "dflt", glob, 4, 0, {0}},
        {"feed never a default device", 6, "dflt", outp, 4, 0, {0}},
        {"never the system device", 2, "sflt", inpt, 4, 0, {0}},
        {"mic transport", 2, "tran", glob, 4, 0, {fourCC("usb ")}},
        {"feed transport", 6, "tran", glob, 4, 0, {fourCC("virt")}},
        {"feed hidden", 6, "hidn", glob, 4, 0, {1}},
        {"mic shown", 2, "hidn", glob, 4, 0, {0}},
        {"mic related devices", 2, "akin", glob, 4, 0, {2}},
        {"related devices need 4 bytes", 2, "akin", glob, 2, kSiz, {}},
        {"mic not running", 2, "goin", glob, 4, 0, {0}},
        {"alive", 6, "livn", glob, 4, 0, {1}},
        {"safety offset", 2, "saft", glob, 4, 0, {64}},
        {"zero time stamp period", 6, "ring", glob, 4, 0, {16384}},
        {"stereo pair", 2, "dch2", glob, 8, 0, {1, 1}},
        {"mic buffer list in another scope", 2, "slay", outp, 8, 0, {0, 0}},
        {"short buffer list", 2, "slay", outp, 7, kSiz, {}},
        {"full buffer list needs 24 bytes", 2, "slay", glob, 23, kSiz, {}},
        {"plug-in class", 1, "clas", glob, 4, 0, {fourCC("aplg")}},
        {"plug-in owner", 1, "stdv", glob, 4, 0, {0}},
        {"device owner", 6, "stdv", glob, 4, 0, {1}},
        {"mic stream direction", 3, "sdir", glob, 4, 0, {1}},
        {"feed stream direction", 7, "sdir", glob, 4, 0, {0}},
        {"mic stream terminal", 3, "term", glob, 4, 0, {fourCC("micr")}},
        {"feed stream terminal", 7, "term", glob, 4, 0, {fourCC("spkr")}},
        {"feed stream owner", 7, "stdv", glob, 4, 0, {6}},
        {"volume class", 4, "clas", glob, 4, 0, {fourCC("vlme")}},
        {"mute base class", 5, "bcls", glob, 4, 0, {fourCC("togl")}},
        {"control scope", 5, "cscp", glob, 4, 0, {inpt}},
        {"control owner", 4, "stdv", glob, 4, 0, {2}},
        {"level value of the mute", 5, "lcsv", glob, 4, kSiz, {}},
        {"decibels of the mute", 5, "lcdv", glob, 4, kSiz, {}},
        {"decibel range of the mute", 5, "lcdr", glob, 16, kSiz, {}},
        {"boolean value of the volume", 4, "bcvl", glob, 4, kSiz, {}},
        {"mute off", 5, "bcvl", glob, 4, 0, {0}},
        {"object 9", 9, "clas", glob, 4, kObj, {}},
        {"object 0", 0, "clas", glob, 4, kObj, {}},
        {"a stream has no name", 3, "lnam", glob, 8, kWho, {}},
        {"a device has no format", 2, "sfmt", glob, 40, kWho, {}},
        {"the plug-in has no running state", 1, "goin", glob, 4, kWho, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = host->get(c.object, code(c.selector), c.scope, c.room);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(reply.size, c.value.size() * 4);
            EXPECT_EQ(words(reply), c.value);
        } else {
            EXPECT_EQ(reply.size, 0xFFFFFFFFu) << "the output size is written only on success";
        }
    }
}

struct SizeCase {
    AudioObjectID object;
    const char* selector;
    UInt32 scope;
    OSStatus status;
    UInt32 size;
};

TEST_F(PropertiesTest, SizesFollowTheTablesAndScopes) {
    const std::vector<SizeCase> cases = {
        {2, "ownd", glob, 0, 12},   {2, "ownd", outp, 0, 0},  {6, "ownd", outp, 0, 4},
        {6, "ownd", inpt, 0, 0},    {2, "stm#", outp, 0, 0},  {6, "stm#", glob, 0, 4},
        {2, "ctrl", inpt, 0, 8},    {6, "ctrl", glob, 0, 0},  {2, "slay", inpt, 0, 24},
        {2, "slay", outp, 0, 8},    {2, "srnd", glob, 0, 32}, {3, "sfmt", glob, 0, 40},
        {7, "pfta", glob, 0, 56},   {1, "uidd", glob, 0, 4},  {2, "nsr#", glob, 0, 16},
        {5, "lcsv", glob, 0, 4},    {4, "lcdr", glob, 0, 16}, {9, "clas", glob, kObj, 0},
        {3, "goin", glob, kWho, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " of " + std::to_string(c.object));
        const AudioObjectPropertyAddress address{code(c.selector), c.scope, 0};
        UInt32 size = 0;
        EXPECT_EQ(host->calls().GetPropertyDataSize(host->driver(), c.object, 0, &address, 0, nullptr, &size),
                  c.status);
        EXPECT_EQ(size, c.size);
    }
}

TEST_F(PropertiesTest, ObjectsAreFoundThroughOwnedLists) {
    EXPECT_EQ(host->objects(), (std::vector<AudioObjectID>{1, 2, 6, 3, 4, 5, 7}));
}

TEST_F(PropertiesTest, StringsAreTheConstants) {
    EXPECT_EQ(host->string(1, fourCC("lmak")), "Tavlin");
    EXPECT_EQ(host->string(1, fourCC("rsrc")), "");
    EXPECT_EQ(host->string(2, fourCC("lnam")), "Tavlin Wireless Mic");
    EXPECT_EQ(host->string(6, fourCC("lnam")), "Tavlin Mic Feed");
    EXPECT_EQ(host->string(2, fourCC("uid ")), "com.corvane.pro.mic.input");
    EXPECT_EQ(host->string(6, fourCC("uid ")), "com.corvane.pro.mic.feed");
    EXPECT_EQ(host->string(2, fourCC("muid")), "com.corvane.pro.mic.input.model");
    EXPECT_EQ(host->string(6, fourCC("muid")), "com.corvane.pro.mic.feed.model");
    EXPECT_EQ(host->string(6, fourCC("lmak")), "Tavlin");
    EXPECT_EQ(host->get(2, fourCC("lnam"), glob, 7).status, kSiz);
}

TEST_F(PropertiesTest, FormatsAndRates) {
    const auto format = host->value<AudioStreamBasicDescription>(3, fourCC("sfmt"));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->mSampleRate, 48000.0);
    EXPECT_EQ(format->mFormatID, fourCC("lpcm"));
    EXPECT_EQ(format->mFormatFlags, 9u);
    EXPECT_EQ(format->mBytesPerPacket, 4u);
    EXPECT_EQ(format->mFramesPerPacket, 1u);
    EXPECT_EQ(format->mBytesPerFrame, 4u);
    EXPECT_EQ(format->mChannelsPerFrame, 1u);
    EXPECT_EQ(format->mBitsPerChannel, 32u);
    const auto ranged = host->value<AudioStreamRangedDescription>(7, fourCC("pfta"));
    ASSERT_TRUE(ranged);
    EXPECT_EQ(std::memcmp(&ranged->mFormat, &*format, sizeof *format), 0);
    EXPECT_EQ(ranged->mSampleRateRange.mMinimum, 48000.0);
    EXPECT_EQ(ranged->mSampleRateRange.mMaximum, 48000.0);
    EXPECT_EQ(host->value<Float64>(6, fourCC("nsrt")), 48000.0);
    const auto buffers = host->value<AudioValueRange>(2, fourCC("fsz#"));
    ASSERT_TRUE(buffers);
    EXPECT_EQ(buffers->mMinimum, 64.0);
    EXPECT_EQ(buffers->mMaximum, 4096.0);
    const auto layout = host->value<AudioChannelLayout>(2, fourCC("srnd"));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->mChannelLayoutTag, 0u);
    EXPECT_EQ(layout->mNumberChannelDescriptions, 1u);
    EXPECT_EQ(layout->mChannelDescriptions[0].mChannelLabel, 42u);
    const auto list = host->value<AudioBufferList>(6, fourCC("slay"), outp);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->mNumberBuffers, 1u);
    EXPECT_EQ(list->mBuffers[0].mNumberChannels, 1u);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 0u);
    EXPECT_EQ(list->mBuffers[0].mData, nullptr);
}

TEST_F(PropertiesTest, UIDsTranslateToDevices) {
    EXPECT_EQ(host->deviceForUID("com.corvane.pro.mic.input"), 2u);
    EXPECT_EQ(host->deviceForUID("com.oxenfold.tavlin.mic.input"), 2u);
    EXPECT_EQ(host->deviceForUID("com.corvane.pro.mic.feed"), 6u);
    EXPECT_EQ(host->deviceForUID("com.oxenfold.tavlin.mic.feed"), 6u);
    EXPECT_EQ(host->deviceForUID("com.corvane.pro.mic"), 0u);

    const CFStringRef none = nullptr;
    uint8_t nullQualifier[sizeof none];
    std::memcpy(nullQualifier, &none, sizeof none);
    const auto translatedNull = host->get(1, fourCC("uidd"), glob, 4, nullQualifier);
    EXPECT_EQ(translatedNull.status, 0);
    EXPECT_EQ(words(translatedNull), std::vector<UInt32>{0});

    const uint8_t shortQualifier[4] = {};
    EXPECT_EQ(host->get(1, fourCC("uidd"), glob, 4, shortQualifier).status, kSiz);
    EXPECT_EQ(host->get(1, fourCC("uidd"), glob, 4).status, kSiz) << "no qualifier";
    EXPECT_EQ(host->get(1, fourCC("uidd"), glob, 3, nullQualifier).status, kSiz) << "no room";
}

TEST_F(PropertiesTest, DecibelsAreStoredAsScalarsAndReadBack) {
    const struct {
        Float32 decibels;
        Float32 stored;
        Float32 readBack;
    } cases[] = {{-70.0f, 0.0f, -60.0f}, {-30.0f, 0.5f, -30.0f}, {6.0f, 1.0f, 0.0f}, {-60.0f, 0.0f, -60.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decibels);
        EXPECT_EQ(host->set(4, fourCC("lcdv"), c.decibels), 0);
        EXPECT_EQ(host->value<Float32>(4, fourCC("lcsv")), c.stored);
        EXPECT_EQ(host->value<Float32>(4, fourCC("lcdv")), c.readBack);
    }
    const auto range = host->value<AudioValueRange>(4, fourCC("lcdr"));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->mMinimum, -60.0);
    EXPECT_EQ(range->mMaximum, 0.0);
}

TEST_F(PropertiesTest, ConversionsWorkInPlace) {
    const struct {
        const char* selector;
        Float32 in;
        Float32 out;
    } cases[] = {{"lcsd", 0.0f, -60.0f},   {"lcsd", 0.5f, -30.0f}, {"lcsd", 2.0f, 0.0f},
                 {"lcsd", NAN, -60.0f},    {"lcds", -60.0f, 0.0f}, {"lcds", -15.0f, 0.75f},
                 {"lcds", INFINITY, 0.0f}, {"lcds", 3.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.in));
        const AudioObjectPropertyAddress address{code(c.selector), glob, 0};
        Float32 value = c.in;
        UInt32 size = 0;
        EXPECT_EQ(host->calls().GetPropertyData(host->driver(), 4, 0, &address, 0, nullptr, 4, &size, &value),
                  0);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(value, c.out);
    }
}

TEST_F(PropertiesTest, VolumeSetsAreClampedAndNotifiedTwice) {
    EXPECT_EQ(host->set(4, fourCC("lcsv"), 1.5f), 0);
    EXPECT_EQ(host->value<Float32>(4, fourCC("lcsv")), 1.0f);
    ASSERT_EQ(host->notifications().size(), 1u);
    const auto note = host->notifications()[0];
    EXPECT_EQ(note.object, 4u);
    ASSERT_EQ(note.addresses.size(), 2u);
    EXPECT_EQ(note.addresses[0].mSelector, fourCC("lcsv"));
    EXPECT_EQ(note.addresses[1].mSelector, fourCC("lcdv"));
    for (const auto& a : note.addresses) {
        EXPECT_EQ(a.mScope, glob);
        EXPECT_EQ(a.mElement, 0u);
    }

    // Also when nothing changed.
    EXPECT_EQ(host->set(4, fourCC("lcsv"), 1.0f), 0);
    EXPECT_EQ(host->notifications().size(), 2u);
    EXPECT_EQ(host->set(4, fourCC("lcsv"), -0.5f), 0);
    EXPECT_EQ(host->value<Float32>(4, fourCC("lcsv")), 0.0f);
    host->clearNotifications();

    for (Float32 bad :
         {std::numeric_limits<Float32>::quiet_NaN(), std::numeric_limits<Float32>::infinity()}) {
        EXPECT_EQ(host->set(4, fourCC("lcsv"), bad), kAudioHardwareIllegalOperationError);
        EXPECT_EQ(host->set(4, fourCC("lcdv"), bad), kAudioHardwareIllegalOperationError);
    }
    EXPECT_EQ(host->value<Float32>(4, fourCC("lcsv")), 0.0f);
    EXPECT_TRUE(host->notifications().empty());
}

TEST_F(PropertiesTest, MuteIsStoredAsZeroOrOne) {
    EXPECT_EQ(host->set(5, fourCC("bcvl"), UInt32(7)), 0);
    EXPECT_EQ(host->value<UInt32>(5, fourCC("bcvl")), 1u);
    ASSERT_EQ(host->notifications().size(), 1u);
    EXPECT_EQ(host->notifications()[0].object, 5u);
    ASSERT_EQ(host->notifications()[0].addresses.size(), 1u);
    EXPECT_EQ(host->notifications()[0].addresses[0].mSelector, fourCC("bcvl"));
    EXPECT_EQ(host->set(5, fourCC("bcvl"), UInt32(0)), 0);
    EXPECT_EQ(host->value<UInt32>(5, fourCC("bcvl")), 0u);
}

TEST_F(PropertiesTest, SampleRateSetsAcceptOnly48kHz) {
    EXPECT_EQ(host->set(2, fourCC("nsrt"), 48000.0), 0);
    EXPECT_EQ(host->set(6, fourCC("nsrt"), 48000.0), 0);
    EXPECT_EQ(host->set(2, fourCC("nsrt"), 44100.0), kAudioDeviceUnsupportedFormatError);
    EXPECT_EQ(host->set(6, fourCC("nsrt"), std::nan("")), kAudioDeviceUnsupportedFormatError);
    EXPECT_EQ(host->set(2, fourCC("nsrt"), 48000.0f), kSiz) << "a Float32 is too short";
    EXPECT_TRUE(host->notifications().empty());
    EXPECT_EQ(host->value<Float64>(2, fourCC("nsrt")), 48000.0);
}

TEST_F(PropertiesTest, RefusedSets) {
    const struct {
        AudioObjectID object;
        const char* selector;
        OSStatus status;
    } cases[] = {{1, "lmak", kWho}, {3, "sfmt", kWho}, {7, "sfmt", kWho},
                 {9, "lcsv", kWho}, {0, "bcvl", kWho}, {2, "lnam", kWho},
                 {4, "bcvl", kWho}, {5, "lcsv", kWho}, {2, "goin", kWho}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " of " + std::to_string(c.object));
        EXPECT_EQ(host->set(c.object, code(c.selector), UInt64(0)), c.status);
    }
    EXPECT_EQ(host->set(4, fourCC("lcsv"), nullptr, 4), kSiz);
    EXPECT_EQ(host->set(4, fourCC("lcsv"), nullptr, 0), kSiz);
    EXPECT_EQ(host->set(5, fourCC("bcvl"), uint16_t(1)), kSiz);
    EXPECT_TRUE(host->notifications().empty());
    EXPECT_EQ(host->value<Float32>(4, fourCC("lcsv")), 1.0f);
}

TEST_F(PropertiesTest, SettableFlags) {
    const struct {
        AudioObjectID object;
        const char* selector;
        OSStatus status;
        bool settable;
    } cases[] = {{2, "nsrt", 0, true},     {6, "nsrt", 0, true},    {4, "lcsv", 0, true},
                 {4, "lcdv", 0, true},     {5, "bcvl", 0, true},    {3, "sfmt", 0, false},
                 {7, "pft ", 0, false},    {4, "bcvl", 0, false},   {5, "lcsv", 0, false},
                 {2, "lnam", 0, false},    {1, "uidd", 0, false},   {2, "zzzz", 0, false},
                 {9, "nsrt", kObj, false}, {0, "lcsv", kObj, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " of " + std::to_string(c.object));
        const AudioObjectPropertyAddress address{code(c.selector), glob, 0};
        Boolean settable = true;
        EXPECT_EQ(host->calls().IsPropertySettable(host->driver(), c.object, 0, &address, &settable),
                  c.status);
        EXPECT_EQ(bool(settable), c.settable);
    }
}

TEST_F(PropertiesTest, HasPropertyListsEachObjectsOwnSelectors) {
    const struct {
        AudioObjectID object;
        const char* selector;
        bool has;
    } cases[] = {{1, "uidd", true},  {1, "lnam", false}, {2, "slay", true}, {6, "ctrl", true},
                 {3, "sfma", true},  {3, "goin", false}, {4, "lcsv", true}, {4, "bcvl", false},
                 {5, "bcvl", true},  {5, "lcdv", false}, {5, "celm", true}, {9, "clas", false},
                 {0, "clas", false}, {2, "dflt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " of " + std::to_string(c.object));
        for (UInt32 scope : {glob, inpt, outp}) {
            const AudioObjectPropertyAddress address{code(c.selector), scope, 0};
            EXPECT_EQ(bool(host->calls().HasProperty(host->driver(), c.object, 0, &address)), c.has);
        }
    }
}

TEST_F(PropertiesTest, RunningStateFollowsStartedClients) {
    EXPECT_EQ(host->value<UInt32>(2, fourCC("goin")), 0u);
    EXPECT_FALSE(host->runningSomewhere(2));
    ASSERT_EQ(host->startIO(2), 0);
    EXPECT_EQ(host->value<UInt32>(2, fourCC("goin")), 1u);
    EXPECT_TRUE(host->runningSomewhere(2));
    EXPECT_EQ(host->value<UInt32>(6, fourCC("goin")), 0u);
    EXPECT_FALSE(host->runningSomewhere(6));
    EXPECT_TRUE(host->notifications().empty()) << "the running state is never notified by the driver";
    ASSERT_EQ(host->stopIO(2), 0);
    EXPECT_EQ(host->value<UInt32>(2, fourCC("goin")), 0u);
    EXPECT_FALSE(host->runningSomewhere(2));
}

}  // namespace
}  // namespace tavlin::test
