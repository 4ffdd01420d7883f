// The audio server plug-in interface that the microphone driver is written against, re-created for
// Linux: the driver's function table, the host's table, the value types of the properties, the status
// codes, the interface UUIDs, a constant string type and the host clock. The layout follows the
// audio-server plug-in ABI, so a driver written for it reads the same here.
#pragma once

#include <time.h>

#include <sys/types.h>
#include <cstdint>
#include <cstring>

namespace tavlin::hal {

using UInt8 = uint8_t;
using UInt32 = uint32_t;
using SInt32 = int32_t;
using UInt64 = uint64_t;
using Float32 = float;
using Float64 = double;
using Boolean = uint8_t;
using OSStatus = int32_t;
using HRESULT = int32_t;
using ULONG = uint32_t;
using LPVOID = void*;
using AudioObjectID = UInt32;
using AudioClassID = UInt32;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;

// A four-character code as Core Audio writes them: 'abcd' with the first character in the high byte.
constexpr UInt32 fourCC(const char (&code)[5]) {
    return (UInt32(UInt8(code[0])) << 24) | (UInt32(UInt8(code[1])) << 16) | (UInt32(UInt8(code[2])) << 8) |
           UInt32(UInt8(code[3]));
}

// Statuses.
constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCC("!obj"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCC("!siz"));
constexpr OSStatus kAudioDeviceUnsupportedFormatError = OSStatus(fourCC("!dat"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCC("nope"));
constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(fourCC("unop"));
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);

// Scopes and the main element.
constexpr UInt32 kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr UInt32 kAudioObjectPropertyScopeInput = fourCC("inpt");
constexpr UInt32 kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr UInt32 kAudioObjectPropertyElementMain = 0;

// The IO operations a driver may take part in.
constexpr UInt32 kAudioServerPlugInIOOperationReadInput = fourCC("read");
constexpr UInt32 kAudioServerPlugInIOOperationWriteMix = fourCC("rite");

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
};

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};
static_assert(sizeof(AudioValueRange) == 16);

struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
};
static_assert(sizeof(AudioStreamRangedDescription) == 56);

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};
static_assert(sizeof(AudioBufferList) == 24);

struct AudioChannelDescription {
    UInt32 mChannelLabel;
    UInt32 mChannelFlags;
    Float32 mCoordinates[3];
};

struct AudioChannelLayout {
    UInt32 mChannelLayoutTag;
    UInt32 mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
};
static_assert(sizeof(AudioChannelLayout) == 32);

struct SMPTETime {
    int16_t mSubframes;
    int16_t mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    int16_t mHours;
    int16_t mMinutes;
    int16_t mSeconds;
    int16_t mFrames;
};

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

struct AudioServerPlugInIOCycleInfo {
    UInt64 mIOCycleCounter;
    UInt32 mNominalIOBufferFrameSize;
    AudioTimeStamp mInputTime;
    AudioTimeStamp mOutputTime;
    AudioTimeStamp mCurrentTime;
    Float64 mMainHostTicksPerFrame;
    Float64 mDeviceHostTicksPerFrame;
};

// Stand-ins for the Core Foundation values the interface passes; the host here never hands over
// dictionaries or property lists.
struct AudioServerPlugInClientInfo {
    UInt32 mClientID;
    pid_t mProcessID;
    Boolean mIsNativeEndian;
    const void* mBundleID;
};
using CFDictionaryRef = const void*;
using CFPropertyListRef = const void*;
using CFAllocatorRef = const void*;

// A constant string: what a CFSTR literal is to the driver. Never allocated, so releasing one is a no-op.
struct CFConstString {
    const char* text;
};
using CFStringRef = const CFConstString*;

// Equal texts; a null reference equals only another null reference.
inline bool CFEqual(CFStringRef a, CFStringRef b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a == b || std::strcmp(a->text, b->text) == 0;
}

// The 16 bytes of a UUID as COM passes them by value (REFIID).
struct CFUUIDBytes {
    UInt8 bytes[16];
};
using REFIID = CFUUIDBytes;

// A UUID value; two are equal when their bytes are.
struct CFUUID {
    CFUUIDBytes value;
};
using CFUUIDRef = const CFUUID*;

inline bool CFEqual(CFUUIDRef a, CFUUIDRef b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::memcmp(a->value.bytes, b->value.bytes, sizeof a->value.bytes) == 0;
}

constexpr CFUUID makeUUID(UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5, UInt8 b6, UInt8 b7,
                          UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14,
                          UInt8 b15) {
    return CFUUID{{{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15}}};
}

// 443ABAB8-E7B3-491A-B985-BEB9187030DB: the type a factory is asked for.
inline constexpr CFUUID kAudioServerPlugInTypeUUID =
    makeUUID(0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB);
// EEA5773D-CC43-49F1-8E00-8F96E7D23B17: the driver interface.
inline constexpr CFUUID kAudioServerPlugInDriverInterfaceUUID =
    makeUUID(0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17);
// 00000000-0000-0000-C000-000000000046: IUnknown.
inline constexpr CFUUID IUnknownUUID =
    makeUUID(0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct AudioServerPlugInHostInterface;
using AudioServerPlugInHostRef = const AudioServerPlugInHostInterface*;
struct AudioServerPlugInDriverInterface;
using AudioServerPlugInDriverRef = AudioServerPlugInDriverInterface**;

// What the host offers the driver. Only PropertiesChanged matters to a driver with fixed objects; the
// storage calls and configuration requests are there for the layout.
struct AudioServerPlugInHostInterface {
    OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef inHost, AudioObjectID inObjectID,
                                  UInt32 inNumberAddresses, const AudioObjectPropertyAddress* inAddresses);
    OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey,
                                CFPropertyListRef* outData);
    OSStatus (*WriteToStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey, CFPropertyListRef inData);
    OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey);
    OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef inHost,
                                                 AudioObjectID inDeviceObjectID, UInt64 inChangeAction,
                                                 void* inChangeInfo);
};

// The driver's table: a reserved slot, then the 22 functions in this order.
struct AudioServerPlugInDriverInterface {
    void* _reserved;
    HRESULT (*QueryInterface)(void* inDriver, REFIID inUUID, LPVOID* outInterface);
    ULONG (*AddRef)(void* inDriver);
    ULONG (*Release)(void* inDriver);
    OSStatus (*Initialize)(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);
    OSStatus (*CreateDevice)(AudioServerPlugInDriverRef inDriver, CFDictionaryRef inDescription,
                             const AudioServerPlugInClientInfo* inClientInfo,
                             AudioObjectID* outDeviceObjectID);
    OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);
    OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                const AudioServerPlugInClientInfo* inClientInfo);
    OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                   const AudioServerPlugInClientInfo* inClientInfo);
    OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                                 AudioObjectID inDeviceObjectID, UInt64 inChangeAction,
                                                 void* inChangeInfo);
    OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                               AudioObjectID inDeviceObjectID, UInt64 inChangeAction,
                                               void* inChangeInfo);
    Boolean (*HasProperty)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                           pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress);
    OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                   pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                   Boolean* outIsSettable);
    OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                    pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32* outDataSize);
    OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                UInt32* outDataSize, void* outData);
    OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                const void* inData);
    OSStatus (*StartIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                        UInt32 inClientID);
    OSStatus (*StopIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                       UInt32 inClientID);
    OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                 UInt32 inClientID, Float64* outSampleTime, UInt64* outHostTime,
                                 UInt64* outSeed);
    OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                  UInt32 inClientID, UInt32 inOperationID, Boolean* outWillDo,
                                  Boolean* outWillDoInPlace);
    OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                 UInt32 inClientID, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
    OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                              AudioObjectID inStreamObjectID, UInt32 inClientID, UInt32 inOperationID,
                              UInt32 inIOBufferFrameSize, const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                              void* ioMainBuffer, void* ioSecondaryBuffer);
    OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                               UInt32 inClientID, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
};

// The factory a plug-in exports: the driver reference for the plug-in type, null for any other.
using AudioServerPlugInFactory = void* (*)(CFAllocatorRef allocator, CFUUIDRef requestedTypeUUID);

// How a host gets its driver: the factory for the plug-in type, then QueryInterface for the driver
// interface (which counts the host's reference). Null when either refuses.
inline AudioServerPlugInDriverRef queryDriver(AudioServerPlugInFactory factory) {
    void* reference = factory(nullptr, &kAudioServerPlugInTypeUUID);
    if (reference == nullptr) return nullptr;
    auto** unknown = static_cast<AudioServerPlugInDriverInterface**>(reference);
    void* driver = nullptr;
    if ((*unknown)->QueryInterface(unknown, kAudioServerPlugInDriverInterfaceUUID.value, &driver) != 0)
        return nullptr;
    return static_cast<AudioServerPlugInDriverRef>(driver);
}

// One IO operation as a host runs it in place on the main buffer: Will, Begin, Do, End; nothing when the
// driver will not do it.
inline void runIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 operation,
                           void* samples, UInt32 frames) {
    const AudioServerPlugInDriverInterface& calls = **driver;
    Boolean willDo = false;
    Boolean inPlace = false;
    calls.WillDoIOOperation(driver, device, 0, operation, &willDo, &inPlace);
    if (!willDo) return;
    calls.BeginIOOperation(driver, device, 0, operation, frames, nullptr);
    calls.DoIOOperation(driver, device, 0, 0, operation, frames, nullptr, samples, nullptr);
    calls.EndIOOperation(driver, device, 0, operation, frames, nullptr);
}

// A host table whose storage and configuration-change calls answer 'unop': the hosts here keep no
// storage for drivers and take no configuration changes.
inline AudioServerPlugInHostInterface makeHostInterface(OSStatus (*propertiesChanged)(
    AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress*)) {
    return {
        propertiesChanged,
        [](AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef*) {
            return kAudioHardwareUnsupportedOperationError;
        },
        [](AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef) {
            return kAudioHardwareUnsupportedOperationError;
        },
        [](AudioServerPlugInHostRef, CFStringRef) { return kAudioHardwareUnsupportedOperationError; },
        [](AudioServerPlugInHostRef, AudioObjectID, UInt64, void*) {
            return kAudioHardwareUnsupportedOperationError;
        },
    };
}

// The host clock: ticks and the timebase that turns them into nanoseconds (ticks × numer / denom). Here
// the ticks are CLOCK_MONOTONIC nanoseconds with timebase 1/1; a test puts a clock of its own in place
// before it initializes the driver and keeps it until the driver is idle.
struct HostClock {
    UInt64 (*absoluteTime)();
    void (*timebase)(UInt32* numer, UInt32* denom);
};

inline UInt64 monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return UInt64(now.tv_sec) * 1000000000ull + UInt64(now.tv_nsec);
}

inline void unitTimebase(UInt32* numer, UInt32* denom) {
    *numer = 1;
    *denom = 1;
}

inline HostClock gHostClock{monotonicNanoseconds, unitTimebase};

inline UInt64 hostAbsoluteTime() {
    return gHostClock.absoluteTime();
}

inline void hostTimebase(UInt32* numer, UInt32* denom) {
    gHostClock.timebase(numer, denom);
}

}  // namespace tavlin::hal
