#include "platform/processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace tavlin::platform {

std::filesystem::path currentExecutable() {
    static const std::filesystem::path path = [] {
        std::error_code error;
        auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : resolved;
    }();
    return path;
}

std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return arguments;
}

namespace {

std::variant<int, SpawnFailure> spawnIn(const SpawnRequest& request,
                                        const std::filesystem::path& workingDirectory) {
    if (request.arguments.empty() || request.arguments.front().empty())
        return SpawnFailure{0, "no program given"};
    constexpr int passedNumber = 3;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int firstClosed = passedNumber;
    if (request.passDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, request.passDescriptor, passedNumber);
        firstClosed = passedNumber + 1;
    }
    if (request.outputDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, request.outputDescriptor, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, request.outputDescriptor, STDERR_FILENO);
    }
    if (request.inputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, request.inputDescriptor, STDIN_FILENO);
    // Our listening sockets and lock file must not live on in the new process.
    posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.newProcessGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool search = request.arguments.front().find('/') == std::string::npos;
    const int error = search ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                             : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return SpawnFailure{error, "cannot start " + request.arguments.front() + ": " + std::strerror(error)};
    return static_cast<int>(pid);
}

}  // namespace

std::variant<int, SpawnFailure> startProgram(const SpawnRequest& request) {
    return spawnIn(request, {});
}

std::variant<int, std::string> spawnProgram(const SpawnRequest& request) {
    auto started = spawnIn(request, {});
    if (auto* failure = std::get_if<SpawnFailure>(&started)) return std::move(failure->text);
    return std::get<int>(started);
}

void reapInBackground(int pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::optional<std::string> launchDetached(std::vector<std::string> arguments) {
    return launchDetached(std::move(arguments), {});
}

std::optional<std::string> launchDetached(std::vector<std::string> arguments,
                                          const std::filesystem::path& workingDirectory) {
    SpawnRequest request;
    request.arguments = std::move(arguments);
    auto started = spawnIn(request, workingDirectory);
    if (auto* failure = std::get_if<SpawnFailure>(&started)) return failure->text;
    reapInBackground(std::get<int>(started));
    return std::nullopt;
}

}  // namespace tavlin::platform
