#include "tests/ui/ui_test_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "TavlinMac/shell/qt_main_actor.h"
#include "TavlinMac/ui/localization_store.h"
#include "base/main_thread.h"

// Qt on X asks D-Bus whether a status-notifier host runs; libdbus keeps that connection's allocation
// for the life of the process, freed by nobody at exit by design of that library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tavlin {

namespace {

std::shared_ptr<QtMainActor> mainActor;

// The program's full path, looked up on PATH (the child is started without a search).
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

// Without its display no ui test means anything: the run stops instead of skipping them all.
[[noreturn]] void abortRun(const std::string& why) {
    std::fprintf(stderr, "ui tests: %s\n", why.c_str());
    std::exit(1);
}

class UiEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        // Xvfb picks a free display number and writes it once it accepts clients.
        display_ = std::make_unique<HelperProcess>(std::vector<std::string>{
            "Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
        auto number = display_->readLine(30);
        if (!number) abortRun("Xvfb did not start (scripts/install-deps.sh installs it)");
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        mainActor = std::make_shared<QtMainActor>();
        MainThread::install(mainActor);
        // The expected texts are the English ones, whatever the machine's locale.
        LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
    }

    void TearDown() override {
        mainActor.reset();
        app_.reset();
        display_.reset();
    }

  private:
    std::unique_ptr<HelperProcess> display_;
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

bool processEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::shared_ptr<QtMainActor> uiMainActor() {
    return mainActor;
}

HelperProcess::HelperProcess(std::vector<std::string> arguments) {
    arguments[0] = onPath(arguments[0]);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);  // the test process died before the line above
        ::dup2(fds[1], STDOUT_FILENO);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    outFD_ = fds[0];
}

HelperProcess::~HelperProcess() {
    if (outFD_ >= 0) ::close(outFD_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const int pidFD = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd exited{pidFD, POLLIN, 0};
    if (pidFD < 0 || ::poll(&exited, 1, 5000) <= 0) ::kill(pid_, SIGKILL);
    if (pidFD >= 0) ::close(pidFD);
    ::waitpid(pid_, nullptr, 0);
}

std::optional<std::string> HelperProcess::readLine(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        if (const size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (outFD_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd readable{outFD_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[256];
        const ssize_t n = ::read(outFD_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

TrayHost::TrayHost() {
    // It finds the display through DISPLAY, which the environment set for the whole process.
    trayer_ = std::make_unique<HelperProcess>(std::vector<std::string>{"trayer", "--edge", "top"});
    ready_ =
        trayer_->started() && processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

TrayHost::~TrayHost() {
    trayer_.reset();
    processEventsUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5));
}

}  // namespace tavlin
