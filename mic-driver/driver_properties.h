// The property calls of the driver table and the volume's decibel mapping.
#pragma once

#include "mic-driver/host/plugin_interface.h"

namespace tavlin::corvane_mic {

using namespace tavlin::hal;

// Volume scalar (0...1) to decibels (-60...0) and back; linear in the scalar.
Float32 scalarToDecibels(Float32 scalar);
Float32 decibelsToScalar(Float32 decibels);

Boolean CVHasProperty(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                      const AudioObjectPropertyAddress* inAddress);
OSStatus CVIsPropertySettable(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                              pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                              Boolean* outIsSettable);
OSStatus CVGetPropertyDataSize(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                               pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                               UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* outDataSize);
OSStatus CVGetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                           pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                           UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                           UInt32* outDataSize, void* outData);
OSStatus CVSetPropertyData(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                           pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                           UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                           const void* inData);

}  // namespace tavlin::corvane_mic
