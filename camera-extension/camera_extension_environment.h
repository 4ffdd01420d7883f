#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/logger.h"
#include "camera-extension/host/extension_objects.h"
#include "platform/notify_center.h"
#include "platform/pixel_transfer.h"

namespace tavlin {

// Who may feed the sink: this program, run by this user.
struct SinkFeeder {
    uint32_t uid = 0;
    std::string executable;

    // The running program.
    static SinkFeeder self();
};

// What the camera's objects are built with. The host and the notify center outlive them.
struct CameraExtensionEnvironment {
    camhost::ExtensionHost& host;
    platform::NotifyCenter& notifications;
    // None: frames that do not fit the active format go out unscaled.
    std::shared_ptr<platform::PixelTransfer> pixelTransfer;
    SinkFeeder feeder = SinkFeeder::self();
    // Log lines by category; none writes to the program's log.
    std::function<void(std::string_view category, Logger::Level, std::string_view)> log;

    void write(std::string_view category, Logger::Level level, std::string_view line) const {
        if (log) return log(category, level, line);
        logFor(category).write(level, line);
    }
};

}  // namespace tavlin
