#include "mic-driver/plugin_entry.h"

#include <cstring>

#include "mic-driver/corvane_mic.h"
#include "mic-driver/driver_state.h"

extern "C" void* CorvaneMicPlugInFactory(tavlin::hal::CFAllocatorRef,
                                         tavlin::hal::CFUUIDRef requestedTypeUUID) {
    using namespace tavlin::hal;
    if (!CFEqual(requestedTypeUUID, &kAudioServerPlugInTypeUUID)) return nullptr;
    return tavlin::corvane_mic::driverReference();
}

namespace tavlin::corvane_mic {

HRESULT CVQueryInterface(void*, REFIID inUUID, LPVOID* outInterface) {
    if (outInterface == nullptr) return kAudioHardwareIllegalOperationError;
    // The UUID object lives on the stack: nothing to allocate, nothing to release on any path.
    const CFUUID requested{inUUID};
    if (CFEqual(&requested, &IUnknownUUID) || CFEqual(&requested, &kAudioServerPlugInDriverInterfaceUUID)) {
        gPlugInRefCount.fetch_add(1);
        *outInterface = driverReference();
        return 0;
    }
    *outInterface = nullptr;
    return E_NOINTERFACE;
}

ULONG CVAddRef(void*) {
    return gPlugInRefCount.fetch_add(1) + 1;
}

ULONG CVRelease(void*) {
    UInt32 count = gPlugInRefCount.load();
    while (count != 0) {
        if (gPlugInRefCount.compare_exchange_weak(count, count - 1)) return count - 1;
    }
    // Nothing is freed at 0: the driver's state is static.
    return 0;
}

OSStatus CVInitialize(AudioServerPlugInDriverRef, AudioServerPlugInHostRef inHost) {
    gPlugInHost = inHost;
    UInt32 numer = 0;
    UInt32 denom = 0;
    hostTimebase(&numer, &denom);
    gTimebaseNumer = numer == 0 ? 1 : numer;
    gTimebaseDenom = denom == 0 ? 1 : denom;
    gHostTicksPerFrame = Float64(gTimebaseDenom) * 1000000000.0 / Float64(gTimebaseNumer) / kSampleRate;
    std::memset(gRingSamples, 0, sizeof gRingSamples);
    gRingWritePos.exchange(0);
    gRingReadPos.exchange(0);
    gFeedSessionStartPos.exchange(0);
    gLastFeedHostTime.exchange(0);
    gMicNeedsResync.exchange(1);
    return 0;
}

OSStatus CVCreateDevice(AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                        AudioObjectID*) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus CVDestroyDevice(AudioServerPlugInDriverRef, AudioObjectID) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus CVAddDeviceClient(AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) {
    return 0;
}

OSStatus CVRemoveDeviceClient(AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) {
    return 0;
}

OSStatus CVPerformDeviceConfigurationChange(AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*) {
    return 0;
}

OSStatus CVAbortDeviceConfigurationChange(AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*) {
    return 0;
}

}  // namespace tavlin::corvane_mic
