// Entry points of the driver table that concern the plug-in itself: interface lookup, reference
// counting, initialization and the device calls it refuses or ignores.
#pragma once

#include "mic-driver/host/plugin_interface.h"

namespace tavlin::corvane_mic {

using namespace tavlin::hal;

HRESULT CVQueryInterface(void* inDriver, REFIID inUUID, LPVOID* outInterface);
ULONG CVAddRef(void* inDriver);
ULONG CVRelease(void* inDriver);
OSStatus CVInitialize(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);
OSStatus CVCreateDevice(AudioServerPlugInDriverRef inDriver, CFDictionaryRef inDescription,
                        const AudioServerPlugInClientInfo* inClientInfo, AudioObjectID* outDeviceObjectID);
OSStatus CVDestroyDevice(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);
OSStatus CVAddDeviceClient(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                           const AudioServerPlugInClientInfo* inClientInfo);
OSStatus CVRemoveDeviceClient(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                              const AudioServerPlugInClientInfo* inClientInfo);
OSStatus CVPerformDeviceConfigurationChange(AudioServerPlugInDriverRef inDriver,
                                            AudioObjectID inDeviceObjectID, UInt64 inChangeAction,
                                            void* inChangeInfo);
OSStatus CVAbortDeviceConfigurationChange(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                          UInt64 inChangeAction, void* inChangeInfo);

}  // namespace tavlin::corvane_mic
