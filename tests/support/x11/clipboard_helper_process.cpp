#include "tests/support/x11/clipboard_helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/text_file.h"

extern char** environ;

namespace tavlin {

namespace {

constexpr auto guard = std::chrono::seconds(30);

struct Spawned {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

std::optional<Spawned> spawnHelper(const std::string& mode, const std::filesystem::path& dir) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args{TAVLIN_CLIPBOARD_HELPER, mode, dir.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Spawned spawned;
    const int result =
        posix_spawn(&spawned.pid, TAVLIN_CLIPBOARD_HELPER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (result != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return std::nullopt;
    }
    spawned.input = in[1];
    spawned.output = out[0];
    return spawned;
}

// Serves the test's event loop until the helper prints a line or closes its output; the line, if any.
std::optional<std::string> lineServing(int fd, const ClipboardHelperProcess::Serve& serve) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < deadline) {
        serve();
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5) <= 0) continue;
        char c;
        const ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

}  // namespace

ClipboardHelperProcess::ClipboardHelperProcess(const PasteboardItem& item, const Serve& serve) {
    std::string manifest;
    for (size_t i = 0; i < item.size(); ++i) {
        manifest += item[i].type + "\n";
        std::ofstream(dir_.path() / std::to_string(i), std::ios::binary) << item[i].bytes;
    }
    std::ofstream(dir_.path() / "manifest", std::ios::binary) << manifest;
    const auto spawned = spawnHelper("own", dir_.path());
    if (!spawned) {
        error_ = "the clipboard helper did not start";
        return;
    }
    pid_ = spawned->pid;
    input_ = spawned->input;
    const auto line = lineServing(spawned->output, serve);
    ::close(spawned->output);
    if (line != "owned") error_ = "the clipboard helper could not own the clipboard";
}

ClipboardHelperProcess::~ClipboardHelperProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<PasteboardItem> ClipboardHelperProcess::read(const Serve& serve) {
    TempDir dir("tavlin-clipboard-dump");
    const auto spawned = spawnHelper("dump", dir.path());
    if (!spawned) return std::nullopt;
    ::close(spawned->input);
    // The helper prints nothing; its output closes when it exits.
    lineServing(spawned->output, serve);
    ::close(spawned->output);
    int status = 0;
    ::waitpid(spawned->pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    PasteboardItem item;
    std::istringstream manifest(readTextFile(dir.path() / "manifest"));
    std::string type;
    for (size_t i = 0; std::getline(manifest, type); ++i) {
        item.push_back({type, readTextFile(dir.path() / std::to_string(i))});
    }
    return item;
}

}  // namespace tavlin
