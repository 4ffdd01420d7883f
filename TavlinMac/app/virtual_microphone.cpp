#include "TavlinMac/app/virtual_microphone.h"

#include <string>
#include <utility>

#include "TavlinMac/media/mic/mic_devices.h"
#include "TavlinMac/media/mic/wireless_mic_bridge.h"
#include "base/version.h"
#include "mic-driver/corvane_mic.h"
#include "mic-driver/host/pulse/pulse_mic_host.h"
#include "platform/pulse/pulse_audio_devices.h"

namespace tavlin {

std::shared_ptr<MicBridge> makeVirtualMicrophone(PulseThreadedConnection& connection,
                                                 const std::filesystem::path& stateDirectory) {
    // The host withdraws the devices when the last of the bridge and the device view lets it go.
    auto host = std::make_shared<PulseMicHost>(connection, CorvaneMicPlugInFactory);
    auto devices = std::make_shared<PulseAudioDevices>(connection);
    devices->setFeedClient(PulseAudioDevices::FeedClient{
        std::string(feedDeviceUIDs.front()),
        [host](AudioDevices::Render render) { return host->attachFeed(std::move(render)); },
        [host] { host->detachFeed(); }});

    WirelessMicBridge::Dependencies dependencies;
    dependencies.devices = devices;
    dependencies.stateDirectory = stateDirectory;
    dependencies.carriedVersion = carriedMicDriverVersion;
    dependencies.publishDriver = [host] { return host->publish(); };
    dependencies.withdrawDriver = [host] { host->withdraw(); };
    dependencies.driverPublished = [host] { return host->published(); };
    return WirelessMicBridge::make(std::move(dependencies));
}

}  // namespace tavlin
