// The driver's state: module variables created with the library and kept until it is unloaded. Only
// the driver's own sources and the simulated host of the tests use this header.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "mic-driver/host/plugin_interface.h"

namespace tavlin::corvane_mic {

using namespace tavlin::hal;

// Running state and time anchor of one device. The client count and the anchor change only under the
// mutex; the IO thread reads the anchor through the sequence counter and never takes the mutex.
struct DeviceClock {
    std::atomic<UInt64> runningClients{0};
    // Host time of the last start from 0 clients; 0 before the first start.
    std::atomic<UInt64> anchorHostTime{0};
    // Odd while the anchor is being written; grows by 2 per re-anchoring.
    std::atomic<UInt64> anchorSequence{2};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

inline constexpr size_t kRingSize = 32768;
inline constexpr UInt64 kRingMask = kRingSize - 1;
inline constexpr UInt32 kZeroTimeStampPeriod = 16384;

extern AudioServerPlugInDriverInterface gDriverInterface;
extern AudioServerPlugInDriverInterface* gDriverInterfacePtr;
extern std::atomic<UInt32> gPlugInRefCount;
extern AudioServerPlugInHostRef gPlugInHost;
extern UInt32 gTimebaseNumer;
extern UInt32 gTimebaseDenom;
extern Float64 gHostTicksPerFrame;
extern DeviceClock gMicClock;
extern DeviceClock gFeedClock;
extern Float32 gRingSamples[kRingSize];
extern std::atomic<UInt64> gRingWritePos;
extern std::atomic<UInt64> gRingReadPos;
extern std::atomic<UInt64> gFeedSessionStartPos;
extern std::atomic<UInt64> gLastFeedHostTime;
extern std::atomic<UInt32> gMicNeedsResync;
extern Float32 gLastOutputSample;
extern std::atomic<Float32> gMicVolumeScalar;
extern std::atomic<UInt32> gMicMuted;

// The driver reference handed to the host: the address of the pointer to the table.
inline AudioServerPlugInDriverRef driverReference() {
    return &gDriverInterfacePtr;
}

}  // namespace tavlin::corvane_mic
