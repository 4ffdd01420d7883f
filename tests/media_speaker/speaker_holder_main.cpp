// The speaker bridge on the sound server of $PULSE_SERVER, built as the program builds it at its start,
// for the tests that kill it. With "mute" it starts the speaker muting the host and prints "muting" once
// it does; without, it prints "started" once the work of its start has run. Then it waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"

int main(int argc, char** argv) {
    using namespace tavlin;
    const bool mute = argc > 1 && std::strcmp(argv[1], "mute") == 0;
    PulseThreadedConnection connection;
    auto capture = std::make_shared<PulseSystemAudioCapture>(connection);
    auto speaker = WirelessSpeakerBridge::make({capture, std::make_shared<PulseFallbackAudioCapture>(capture), nullptr,
                                                [](double rate) { return makeSwrResampler(rate); }});
    if (mute) {
        const auto status = speaker->startAsync(true, {});
        if (!status.active || !status.muteHost) {
            std::printf("failed %s\n", status.lastError.value_or("").c_str());
            return 1;
        }
        std::printf("muting\n");
    } else {
        speaker->settle();
        std::printf("started\n");
    }
    std::fflush(stdout);
    for (;;) ::pause();
}
