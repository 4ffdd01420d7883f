#include "camera-extension/camera_extension_environment.h"

#include <unistd.h>

#include "platform/processes.h"

namespace tavlin {

SinkFeeder SinkFeeder::self() {
    return {uint32_t(::getuid()), platform::currentExecutable().string()};
}

}  // namespace tavlin
