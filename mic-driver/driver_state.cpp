#include "mic-driver/driver_state.h"

#include "mic-driver/driver_io.h"
#include "mic-driver/driver_properties.h"
#include "mic-driver/plugin_entry.h"

namespace tavlin::corvane_mic {

AudioServerPlugInDriverInterface gDriverInterface = {
    nullptr,
    CVQueryInterface,
    CVAddRef,
    CVRelease,
    CVInitialize,
    CVCreateDevice,
    CVDestroyDevice,
    CVAddDeviceClient,
    CVRemoveDeviceClient,
    CVPerformDeviceConfigurationChange,
    CVAbortDeviceConfigurationChange,
    CVHasProperty,
    CVIsPropertySettable,
    CVGetPropertyDataSize,
    CVGetPropertyData,
    CVSetPropertyData,
    CVStartIO,
    CVStopIO,
    CVGetZeroTimeStamp,
    CVWillDoIOOperation,
    CVBeginIOOperation,
    CVDoIOOperation,
    CVEndIOOperation,
};
AudioServerPlugInDriverInterface* gDriverInterfacePtr = &gDriverInterface;
std::atomic<UInt32> gPlugInRefCount{0};
AudioServerPlugInHostRef gPlugInHost = nullptr;
UInt32 gTimebaseNumer = 1;
UInt32 gTimebaseDenom = 1;
Float64 gHostTicksPerFrame = 0;
DeviceClock gMicClock;
DeviceClock gFeedClock;
Float32 gRingSamples[kRingSize] = {};
std::atomic<UInt64> gRingWritePos{0};
std::atomic<UInt64> gRingReadPos{0};
std::atomic<UInt64> gFeedSessionStartPos{0};
std::atomic<UInt64> gLastFeedHostTime{0};
std::atomic<UInt32> gMicNeedsResync{1};
Float32 gLastOutputSample = 0;
std::atomic<Float32> gMicVolumeScalar{1.0f};
std::atomic<UInt32> gMicMuted{0};

}  // namespace tavlin::corvane_mic
