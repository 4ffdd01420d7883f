// The device clocks and the IO operations: WriteMix on the feed device fills the ring, ReadInput on the
// microphone device drains it. Everything reached from DoIOOperation and GetZeroTimeStamp is lock-free
// and allocation-free.
#pragma once

#include "mic-driver/host/plugin_interface.h"

namespace tavlin::corvane_mic {

using namespace tavlin::hal;

OSStatus CVStartIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
OSStatus CVStopIO(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
OSStatus CVGetZeroTimeStamp(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                            UInt32 inClientID, Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
OSStatus CVWillDoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                             UInt32 inClientID, UInt32 inOperationID, Boolean* outWillDo,
                             Boolean* outWillDoInPlace);
OSStatus CVBeginIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                            UInt32 inClientID, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                            const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
OSStatus CVDoIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                         AudioObjectID inStreamObjectID, UInt32 inClientID, UInt32 inOperationID,
                         UInt32 inIOBufferFrameSize, const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                         void* ioMainBuffer, void* ioSecondaryBuffer);
OSStatus CVEndIOOperation(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                          UInt32 inClientID, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                          const AudioServerPlugInIOCycleInfo* inIOCycleInfo);

// The two IO operations on n samples of the main buffer.
void writeMix(const Float32* samples, UInt32 frames);
void readInput(Float32* samples, UInt32 frames);

}  // namespace tavlin::corvane_mic
