#pragma once

// What the microphone tests on a sound server share: a server of the test's own with the program's
// connection to it, and the driver's installation and removal waited for as the phone's requests are.

#include <chrono>
#include <future>
#include <optional>

#include "TavlinMac/app/virtual_microphone.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

inline ServiceActionResult installMicDriver(MicBridge& mic) {
    std::promise<ServiceActionResult> answer;
    mic.installEmbeddedDriver([&](ServiceActionResult r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
}

inline ServiceActionResult uninstallMicDriver(MicBridge& mic) {
    std::promise<ServiceActionResult> answer;
    mic.uninstallDriver([&](ServiceActionResult r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
}

// A sound server in a folder of the test's own, stopped and started by the test, and the program's
// connection to it; `state` is the microphone's state folder.
struct PrivateSoundServer {
    // Starts the server; the connection tries again every `retry` while the server is away.
    bool start(std::chrono::milliseconds retry) {
        if (!server.start()) return false;
        PulseThreadedConnection::Options options;
        options.server = server.server();
        options.retry = retry;
        connection.emplace(options);
        return true;
    }

    TempDir dir;
    TempDir state;
    pulse_test::PrivateServer server{dir.path().string()};
    std::optional<PulseThreadedConnection> connection;
};

}  // namespace tavlin
