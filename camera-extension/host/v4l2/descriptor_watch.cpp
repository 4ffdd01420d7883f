#include "camera-extension/host/v4l2/descriptor_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tavlin::camhost {

bool DescriptorWatch::start(int fd, short events, std::function<bool()> ready) {
    if (thread_.joinable() || fd < 0) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    stopRead_.reset(fds[0]);
    stopWrite_.reset(fds[1]);
    thread_ = std::thread([this, fd, events, ready = std::move(ready)] {
        while (true) {
            pollfd waiting[2] = {{fd, events, 0}, {stopRead_.get(), POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waiting[1].revents) return;
            if (waiting[0].revents & events) {
                if (!ready()) return;
            } else if (waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                return;
            }
        }
    });
    return true;
}

void DescriptorWatch::stop() {
    if (thread_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] auto written = ::write(stopWrite_.get(), &byte, 1);
        thread_.join();
    }
    stopRead_.reset();
    stopWrite_.reset();
}

}  // namespace tavlin::camhost
