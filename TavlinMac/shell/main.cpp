#include "kit/track_config.h"

int main() {
    // The release track is installed before anything else looks at the track.
    tavlin::TLTrackConfig::setCurrent(tavlin::TLTrackConfig::release());
    return 0;
}
