#include "mic-driver/driver_properties.h"

#include <cmath>
#include <cstring>

#include "mic-driver/corvane_mic.h"
#include "mic-driver/driver_state.h"

namespace tavlin::corvane_mic {

namespace {

constexpr CFConstString kManufacturer{"Tavlin"};
constexpr CFConstString kMicName{"Tavlin Wireless Mic"};
constexpr CFConstString kFeedName{"Tavlin Mic Feed"};
constexpr CFConstString kMicUID{"com.corvane.pro.mic.input"};
constexpr CFConstString kFeedUID{"com.corvane.pro.mic.feed"};
constexpr CFConstString kMicModelUID{"com.corvane.pro.mic.input.model"};
constexpr CFConstString kFeedModelUID{"com.corvane.pro.mic.feed.model"};
constexpr CFConstString kMicAlternativeUID{"com.oxenfold.tavlin.mic.input"};
constexpr CFConstString kFeedAlternativeUID{"com.oxenfold.tavlin.mic.feed"};
constexpr CFConstString kResourceBundle{""};

constexpr UInt32 kMinimumDecibels = 60;

// 48 kHz, mono, packed 32-bit float.
constexpr AudioStreamBasicDescription kFormat{kSampleRate, fourCC("lpcm"), 9, 4, 1, 4, 1, 32, 0};
constexpr AudioValueRange kRateRange{kSampleRate, kSampleRate};

enum class Kind { plugIn, device, stream, control, none };

Kind kindOf(AudioObjectID object) {
    switch (object) {
        case kObjectPlugIn:
            return Kind::plugIn;
        case kObjectMicDevice:
        case kObjectFeedDevice:
            return Kind::device;
        case kObjectMicStream:
        case kObjectFeedStream:
            return Kind::stream;
        case kObjectMicVolume:
        case kObjectMicMute:
            return Kind::control;
        default:
            return Kind::none;
    }
}

constexpr UInt32 sel(const char (&code)[5]) {
    return fourCC(code);
}

template <size_t N>
bool listed(const UInt32 (&selectors)[N], UInt32 selector) {
    for (UInt32 s : selectors)
        if (s == selector) return true;
    return false;
}

constexpr UInt32 kPlugInSelectors[] = {sel("bcls"), sel("clas"), sel("stdv"), sel("lmak"),
                                       sel("ownd"), sel("dev#"), sel("rsrc"), sel("uidd")};
constexpr UInt32 kDeviceSelectors[] = {
    sel("bcls"), sel("clas"), sel("stdv"), sel("lnam"), sel("lmak"), sel("uid "), sel("muid"),
    sel("tran"), sel("akin"), sel("clkd"), sel("livn"), sel("goin"), sel("dflt"), sel("sflt"),
    sel("ltnc"), sel("saft"), sel("ring"), sel("nsrt"), sel("nsr#"), sel("fsz#"), sel("hidn"),
    sel("dch2"), sel("srnd"), sel("stm#"), sel("ctrl"), sel("ownd"), sel("slay")};
constexpr UInt32 kStreamSelectors[] = {sel("bcls"), sel("clas"), sel("stdv"), sel("sact"),
                                       sel("sdir"), sel("term"), sel("schn"), sel("ltnc"),
                                       sel("sfmt"), sel("pft "), sel("sfma"), sel("pfta")};
constexpr UInt32 kControlSelectors[] = {sel("bcls"), sel("clas"), sel("stdv"), sel("cscp"), sel("celm")};
constexpr UInt32 kLevelSelectors[] = {sel("lcsv"), sel("lcdv"), sel("lcdr"), sel("lcsd"), sel("lcds")};
constexpr UInt32 kBooleanSelectors[] = {sel("bcvl")};

// Whether the kind of the object knows the selector (for sizes and reads).
bool kindKnows(Kind kind, UInt32 selector) {
    switch (kind) {
        case Kind::plugIn:
            return listed(kPlugInSelectors, selector);
        case Kind::device:
            return listed(kDeviceSelectors, selector);
        case Kind::stream:
            return listed(kStreamSelectors, selector);
        case Kind::control:
            return listed(kControlSelectors, selector) || listed(kLevelSelectors, selector) ||
                   listed(kBooleanSelectors, selector);
        case Kind::none:
            return false;
    }
    return false;
}

UInt32 ownScope(AudioObjectID device) {
    return device == kObjectMicDevice ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

bool ownOrGlobal(AudioObjectID device, UInt32 scope) {
    return scope == ownScope(device) || scope == kAudioObjectPropertyScopeGlobal;
}

// Sizes of the device rows that depend on the scope; the others are fixed.
UInt32 deviceScopedSize(AudioObjectID device, UInt32 selector, UInt32 scope) {
    const bool mic = device == kObjectMicDevice;
    if (selector == sel("stm#")) return ownOrGlobal(device, scope) ? 4 : 0;
    if (selector == sel("ctrl")) return mic && ownOrGlobal(device, scope) ? 8 : 0;
    if (selector == sel("ownd")) return ownOrGlobal(device, scope) ? (mic ? 12 : 4) : 0;
    if (selector == sel("slay")) return ownOrGlobal(device, scope) ? 24 : 8;
    return 0;
}

UInt32 fixedSize(UInt32 selector) {
    switch (selector) {
        case sel("lmak"):
        case sel("ownd"):
        case sel("dev#"):
        case sel("rsrc"):
        case sel("lnam"):
        case sel("uid "):
        case sel("muid"):
        case sel("nsrt"):
        case sel("dch2"):
            return 8;
        case sel("nsr#"):
        case sel("fsz#"):
        case sel("lcdr"):
            return 16;
        case sel("srnd"):
            return 32;
        case sel("sfmt"):
        case sel("pft "):
            return 40;
        case sel("sfma"):
        case sel("pfta"):
            return 56;
        default:
            return 4;
    }
}

// Where a value goes: room, the buffer and the size written on success.
struct Output {
    UInt32 room;
    void* data;
    UInt32* size;

    OSStatus bytes(const void* value, UInt32 length) const {
        if (data == nullptr || room < length) return kAudioHardwareBadPropertySizeError;
        std::memcpy(data, value, length);
        *size = length;
        return 0;
    }
    template <typename T>
    OSStatus value(const T& v) const {
        return bytes(&v, sizeof v);
    }
    OSStatus string(const CFConstString& s) const { return value(CFStringRef(&s)); }
    // As many whole entries as fit; never a size failure.
    OSStatus truncatedList(const UInt32* items, UInt32 count) const {
        UInt32 fit = data == nullptr ? 0 : room / UInt32(sizeof(UInt32));
        if (fit > count) fit = count;
        if (fit > 0) std::memcpy(data, items, fit * sizeof(UInt32));
        *size = fit * UInt32(sizeof(UInt32));
        return 0;
    }
    OSStatus empty() const {
        *size = 0;
        return 0;
    }
};

OSStatus translateUID(UInt32 qualifierSize, const void* qualifier, const Output& out) {
    if (qualifier == nullptr || qualifierSize < sizeof(CFStringRef) || out.data == nullptr || out.room < 4)
        return kAudioHardwareBadPropertySizeError;
    CFStringRef uid = nullptr;
    std::memcpy(&uid, qualifier, sizeof uid);
    AudioObjectID device = 0;
    if (uid == nullptr)
        device = 0;
    else if (CFEqual(uid, &kMicUID) || CFEqual(uid, &kMicAlternativeUID))
        device = kObjectMicDevice;
    else if (CFEqual(uid, &kFeedUID) || CFEqual(uid, &kFeedAlternativeUID))
        device = kObjectFeedDevice;
    return out.value(device);
}

OSStatus plugInData(UInt32 selector, UInt32 qualifierSize, const void* qualifier, const Output& out) {
    static constexpr UInt32 kDevices[] = {kObjectMicDevice, kObjectFeedDevice};
    switch (selector) {
        case sel("bcls"):
            return out.value(fourCC("aobj"));
        case sel("clas"):
            return out.value(fourCC("aplg"));
        case sel("stdv"):
            return out.value(UInt32(0));
        case sel("lmak"):
            return out.string(kManufacturer);
        case sel("ownd"):
        case sel("dev#"):
            return out.truncatedList(kDevices, 2);
        case sel("rsrc"):
            return out.string(kResourceBundle);
        case sel("uidd"):
            return translateUID(qualifierSize, qualifier, out);
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus deviceData(AudioObjectID device, UInt32 selector, UInt32 scope, const Output& out) {
    const bool mic = device == kObjectMicDevice;
    const DeviceClock& clock = mic ? gMicClock : gFeedClock;
    switch (selector) {
        case sel("bcls"):
            return out.value(fourCC("aobj"));
        case sel("clas"):
            return out.value(fourCC("adev"));
        case sel("stdv"):
            return out.value(kObjectPlugIn);
        case sel("lnam"):
            return out.string(mic ? kMicName : kFeedName);
        case sel("lmak"):
            return out.string(kManufacturer);
        case sel("uid "):
            return out.string(mic ? kMicUID : kFeedUID);
        case sel("muid"):
            return out.string(mic ? kMicModelUID : kFeedModelUID);
        case sel("tran"):
            return out.value(mic ? fourCC("usb ") : fourCC("virt"));
        case sel("akin"):
            return out.value(device);
        case sel("clkd"):
            return out.value(UInt32(0));
        case sel("livn"):
            return out.value(UInt32(1));
        case sel("goin"):
            return out.value(UInt32(clock.runningClients.load() > 0 ? 1 : 0));
        case sel("dflt"):
            return out.value(UInt32(mic && scope == kAudioObjectPropertyScopeInput ? 1 : 0));
        case sel("sflt"):
            return out.value(UInt32(0));
        case sel("ltnc"):
            return out.value(UInt32(0));
        case sel("saft"):
            return out.value(UInt32(64));
        case sel("ring"):
            return out.value(kZeroTimeStampPeriod);
        case sel("nsrt"):
            return out.value(kSampleRate);
        case sel("nsr#"):
            return out.value(kRateRange);
        case sel("fsz#"):
            return out.value(AudioValueRange{64.0, 4096.0});
        case sel("hidn"):
            return out.value(UInt32(mic ? 0 : 1));
        case sel("dch2"): {
            const UInt32 channels[2] = {1, 1};
            return out.bytes(channels, sizeof channels);
        }
        case sel("srnd"): {
            AudioChannelLayout layout{};
            layout.mNumberChannelDescriptions = 1;
            layout.mChannelDescriptions[0].mChannelLabel = 42;  // mono
            return out.value(layout);
        }
        case sel("stm#"): {
            const UInt32 stream = mic ? kObjectMicStream : kObjectFeedStream;
            if (ownOrGlobal(device, scope) && out.data != nullptr && out.room >= 4) return out.value(stream);
            return out.empty();
        }
        case sel("ctrl"): {
            static constexpr UInt32 kControls[] = {kObjectMicVolume, kObjectMicMute};
            if (mic && ownOrGlobal(device, scope)) return out.truncatedList(kControls, 2);
            return out.empty();
        }
        case sel("ownd"): {
            static constexpr UInt32 kMicOwned[] = {kObjectMicStream, kObjectMicVolume, kObjectMicMute};
            if (mic && ownOrGlobal(device, scope)) return out.truncatedList(kMicOwned, 3);
            if (!mic && ownOrGlobal(device, scope) && out.data != nullptr && out.room >= 4)
                return out.value(kObjectFeedStream);
            return out.empty();
        }
        case sel("slay"): {
            AudioBufferList list{};
            if (!ownOrGlobal(device, scope)) return out.bytes(&list, 8);  // no buffers
            list.mNumberBuffers = 1;
            list.mBuffers[0].mNumberChannels = 1;
            return out.value(list);
        }
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus streamData(AudioObjectID stream, UInt32 selector, const Output& out) {
    const bool mic = stream == kObjectMicStream;
    switch (selector) {
        case sel("bcls"):
            return out.value(fourCC("aobj"));
        case sel("clas"):
            return out.value(fourCC("astr"));
        case sel("stdv"):
            return out.value(mic ? kObjectMicDevice : kObjectFeedDevice);
        case sel("sact"):
            return out.value(UInt32(1));
        case sel("sdir"):
            return out.value(UInt32(mic ? 1 : 0));
        case sel("term"):
            return out.value(mic ? fourCC("micr") : fourCC("spkr"));
        case sel("schn"):
            return out.value(UInt32(1));
        case sel("ltnc"):
            return out.value(UInt32(0));
        case sel("sfmt"):
        case sel("pft "):
            return out.value(kFormat);
        case sel("sfma"):
        case sel("pfta"):
            return out.value(AudioStreamRangedDescription{kFormat, kRateRange});
    }
    return kAudioHardwareUnknownPropertyError;
}

// Reads the Float32 in the buffer and writes the converted value in its place.
OSStatus convertInPlace(Float32 (*convert)(Float32), const Output& out) {
    if (out.data == nullptr || out.room < 4) return kAudioHardwareBadPropertySizeError;
    Float32 value = 0;
    std::memcpy(&value, out.data, sizeof value);
    return out.value(convert(value));
}

OSStatus controlData(AudioObjectID control, UInt32 selector, const Output& out) {
    const bool volume = control == kObjectMicVolume;
    switch (selector) {
        case sel("bcls"):
            return out.value(volume ? fourCC("levl") : fourCC("togl"));
        case sel("clas"):
            return out.value(volume ? fourCC("vlme") : fourCC("mute"));
        case sel("stdv"):
            return out.value(kObjectMicDevice);
        case sel("cscp"):
            return out.value(kAudioObjectPropertyScopeInput);
        case sel("celm"):
            return out.value(kAudioObjectPropertyElementMain);
    }
    // A level property of the mute or the boolean value of the volume: the object does not have it.
    if (volume != listed(kLevelSelectors, selector)) return kAudioHardwareBadPropertySizeError;
    switch (selector) {
        case sel("lcsv"):
            return out.value(gMicVolumeScalar.load());
        case sel("lcdv"):
            return out.value(scalarToDecibels(gMicVolumeScalar.load()));
        case sel("lcdr"):
            return out.value(AudioValueRange{-Float64(kMinimumDecibels), 0.0});
        case sel("lcsd"):
            return convertInPlace(scalarToDecibels, out);
        case sel("lcds"):
            return convertInPlace(decibelsToScalar, out);
        case sel("bcvl"):
            return out.value(gMicMuted.load());
    }
    return kAudioHardwareUnknownPropertyError;
}

void notify(AudioObjectID object, const AudioObjectPropertyAddress* addresses, UInt32 count) {
    const AudioServerPlugInHostRef host = gPlugInHost;
    if (host != nullptr && host->PropertiesChanged != nullptr)
        host->PropertiesChanged(host, object, count, addresses);
}

OSStatus setVolume(UInt32 selector, UInt32 size, const void* data) {
    if (data == nullptr || size < 4) return kAudioHardwareBadPropertySizeError;
    Float32 value = 0;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value)) return kAudioHardwareIllegalOperationError;
    if (selector == sel("lcdv")) value = decibelsToScalar(value);
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    gMicVolumeScalar.exchange(value);
    const AudioObjectPropertyAddress changed[2] = {
        {sel("lcsv"), kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
        {sel("lcdv"), kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain}};
    notify(kObjectMicVolume, changed, 2);
    return 0;
}

OSStatus setMute(UInt32 size, const void* data) {
    if (data == nullptr || size < 4) return kAudioHardwareBadPropertySizeError;
    UInt32 value = 0;
    std::memcpy(&value, data, sizeof value);
    gMicMuted.exchange(value != 0 ? 1 : 0);
    const AudioObjectPropertyAddress changed{sel("bcvl"), kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    notify(kObjectMicMute, &changed, 1);
    return 0;
}

}  // namespace

Float32 scalarToDecibels(Float32 scalar) {
    if (!std::isfinite(scalar) || scalar <= 0.0f) return -Float32(kMinimumDecibels);
    if (scalar >= 1.0f) return 0.0f;
    return scalar * Float32(kMinimumDecibels) - Float32(kMinimumDecibels);
}

Float32 decibelsToScalar(Float32 decibels) {
    if (!std::isfinite(decibels) || decibels <= -Float32(kMinimumDecibels)) return 0.0f;
    if (decibels >= 0.0f) return 1.0f;
    return (decibels + Float32(kMinimumDecibels)) / Float32(kMinimumDecibels);
}

Boolean CVHasProperty(AudioServerPlugInDriverRef, AudioObjectID inObjectID, pid_t,
                      const AudioObjectPropertyAddress* inAddress) {
    if (inAddress == nullptr) return false;
    const UInt32 selector = inAddress->mSelector;
    switch (inObjectID) {
        case kObjectMicVolume:
            return listed(kControlSelectors, selector) || listed(kLevelSelectors, selector);
        case kObjectMicMute:
            return listed(kControlSelectors, selector) || listed(kBooleanSelectors, selector);
        default:
            return kindOf(inObjectID) != Kind::control && kindKnows(kindOf(inObjectID), selector);
    }
}

OSStatus CVIsPropertySettable(AudioServerPlugInDriverRef, AudioObjectID inObjectID, pid_t,
                              const AudioObjectPropertyAddress* inAddress, Boolean* outIsSettable) {
    if (outIsSettable != nullptr) *outIsSettable = false;
    if (kindOf(inObjectID) == Kind::none) return kAudioHardwareBadObjectError;
    if (inAddress == nullptr || outIsSettable == nullptr) return kAudioHardwareIllegalOperationError;
    const UInt32 selector = inAddress->mSelector;
    switch (inObjectID) {
        case kObjectMicDevice:
        case kObjectFeedDevice:
            *outIsSettable = selector == sel("nsrt");
            break;
        case kObjectMicVolume:
            *outIsSettable = selector == sel("lcsv") || selector == sel("lcdv");
            break;
        case kObjectMicMute:
            *outIsSettable = selector == sel("bcvl");
            break;
        default:
            break;
    }
    return 0;
}

OSStatus CVGetPropertyDataSize(AudioServerPlugInDriverRef, AudioObjectID inObjectID, pid_t,
                               const AudioObjectPropertyAddress* inAddress, UInt32, const void*,
                               UInt32* outDataSize) {
    const Kind kind = kindOf(inObjectID);
    if (kind == Kind::none) return kAudioHardwareBadObjectError;
    if (inAddress == nullptr || outDataSize == nullptr) return kAudioHardwareIllegalOperationError;
    const UInt32 selector = inAddress->mSelector;
    if (!kindKnows(kind, selector)) return kAudioHardwareUnknownPropertyError;
    const bool scoped = kind == Kind::device && (selector == sel("stm#") || selector == sel("ctrl") ||
                                                 selector == sel("ownd") || selector == sel("slay"));
    *outDataSize = scoped ? deviceScopedSize(inObjectID, selector, inAddress->mScope) : fixedSize(selector);
    return 0;
}

OSStatus CVGetPropertyData(AudioServerPlugInDriverRef, AudioObjectID inObjectID, pid_t,
                           const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                           const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize,
                           void* outData) {
    const Kind kind = kindOf(inObjectID);
    if (kind == Kind::none) return kAudioHardwareBadObjectError;
    if (inAddress == nullptr || outDataSize == nullptr) return kAudioHardwareIllegalOperationError;
    const UInt32 selector = inAddress->mSelector;
    if (!kindKnows(kind, selector)) return kAudioHardwareUnknownPropertyError;
    // The size is written only on success: results land here first.
    UInt32 written = 0;
    const Output out{inDataSize, outData, &written};
    OSStatus status = kAudioHardwareUnknownPropertyError;
    switch (kind) {
        case Kind::plugIn:
            status = plugInData(selector, inQualifierDataSize, inQualifierData, out);
            break;
        case Kind::device:
            status = deviceData(inObjectID, selector, inAddress->mScope, out);
            break;
        case Kind::stream:
            status = streamData(inObjectID, selector, out);
            break;
        case Kind::control:
            status = controlData(inObjectID, selector, out);
            break;
        case Kind::none:
            break;
    }
    if (status == 0) *outDataSize = written;
    return status;
}

OSStatus CVSetPropertyData(AudioServerPlugInDriverRef, AudioObjectID inObjectID, pid_t,
                           const AudioObjectPropertyAddress* inAddress, UInt32, const void*,
                           UInt32 inDataSize, const void* inData) {
    if (inAddress == nullptr) return kAudioHardwareIllegalOperationError;
    const UInt32 selector = inAddress->mSelector;
    switch (inObjectID) {
        case kObjectMicDevice:
        case kObjectFeedDevice: {
            if (selector != sel("nsrt")) return kAudioHardwareUnknownPropertyError;
            if (inData == nullptr || inDataSize < 8) return kAudioHardwareBadPropertySizeError;
            Float64 rate = 0;
            std::memcpy(&rate, inData, sizeof rate);
            return rate == kSampleRate ? 0 : kAudioDeviceUnsupportedFormatError;
        }
        case kObjectMicVolume:
            if (selector != sel("lcsv") && selector != sel("lcdv")) return kAudioHardwareUnknownPropertyError;
            return setVolume(selector, inDataSize, inData);
        case kObjectMicMute:
            if (selector != sel("bcvl")) return kAudioHardwareUnknownPropertyError;
            return setMute(inDataSize, inData);
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

}  // namespace tavlin::corvane_mic
