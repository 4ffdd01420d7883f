#include "TavlinMac/shell/signal_quit.h"

#include <sys/signalfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

#include "base/signal_blocking.h"

namespace tavlin {

struct SignalQuit::Impl {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalQuit::SignalQuit(std::function<void(int)> onSignal) : impl_(std::make_unique<Impl>()) {
    const sigset_t set = terminationSignals();
    impl_->fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (impl_->fd < 0) return;
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fd, QSocketNotifier::Read);
    const int fd = impl_->fd;
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, impl_->notifier.get(),
                     [fd, onSignal = std::move(onSignal)] {
                         signalfd_siginfo info{};
                         while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                             onSignal(static_cast<int>(info.ssi_signo));
                         }
                     });
}

SignalQuit::~SignalQuit() {
    impl_->notifier.reset();
    if (impl_->fd >= 0) ::close(impl_->fd);
}

}  // namespace tavlin
