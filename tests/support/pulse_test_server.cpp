#include "tests/support/pulse_test_server.h"

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <cstdlib>
#include <sstream>
#include <vector>

extern char** environ;

namespace tavlin::pulse_test {

std::optional<std::string> unavailableReason() {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server) return "PULSE_SERVER is not set (run the audio tests under scripts/test-env.sh)";
    const auto sinks = pactl("list short sinks");
    if (!sinks) return "pactl cannot reach the server";
    if (sinks->find(sinkName) == std::string::npos) return "the server has no test sink";
    return std::nullopt;
}

std::optional<std::string> pactl(const std::string& arguments) {
    // Fixed arguments from the tests only.
    FILE* pipe = ::popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char chunk[512];
    while (const size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

std::vector<std::string> devicesNamed(const std::string& kind, const std::string& name) {
    std::vector<std::string> found;
    std::istringstream lines(pactl("list short " + kind).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find('\t');
        const auto end = line.find('\t', start + 1);
        if (start == std::string::npos || end == std::string::npos) continue;
        const std::string device = line.substr(start + 1, end - start - 1);
        if (device.rfind(name, 0) == 0 && device != name + ".monitor") found.push_back(device);
    }
    return found;
}

std::string rawSinkVolumes() {
    // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: 32768 /  50% / -18.06 dB"
    const auto text = pactl(std::string("get-sink-volume ") + sinkName);
    if (!text) return {};
    std::istringstream words(*text);
    std::string word, previous, raw;
    while (words >> word) {
        if (word == "/" && !previous.empty() &&
            previous.find_first_not_of("0123456789") == std::string::npos) {
            raw += (raw.empty() ? "" : " ") + previous;
            previous.clear();
            continue;
        }
        previous = word;
    }
    return raw;
}

std::optional<bool> sinkMuted() {
    const auto text = pactl(std::string("get-sink-mute ") + sinkName);
    if (!text) return std::nullopt;
    if (text->find("yes") != std::string::npos) return true;
    if (text->find("no") != std::string::npos) return false;
    return std::nullopt;
}

std::optional<std::string> sourceState(const std::string& source) {
    const auto text = pactl("list short sources");
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string index, name, word, state;
        if (!(columns >> index >> name)) continue;
        // The sample spec has spaces in it ("float32le 1ch 48000Hz"): the state is the last column.
        while (columns >> word) state = word;
        if (name == source) return state;
    }
    return std::nullopt;
}

SilencePlayer::SilencePlayer() {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that the player goes with its shell.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The trailing command keeps the shell from replacing itself with the player.
    std::vector<std::string> args = {"sh", "-c",
                                     std::string("pacat --playback --device=") + sinkName + " /dev/zero; :"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "sh", nullptr, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
}

SilencePlayer::~SilencePlayer() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

PrivateServer::PrivateServer(std::string dir) : dir_(std::move(dir)) {}

PrivateServer::~PrivateServer() { stop(); }

bool PrivateServer::start() {
    std::filesystem::remove(dir_ + "/sock");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "--load=module-null-sink sink_name=tavlin_private",
                                 "--load=module-native-protocol-unix socket=" + dir_ + "/sock auth-anonymous=1"},
        std::map<std::string, std::string>{{"HOME", dir_}, {"XDG_RUNTIME_DIR", dir_}});
    return process_->started() && waitUntil([&] { return std::filesystem::exists(dir_ + "/sock"); });
}

void PrivateServer::stop() {
    if (!process_) return;
    process_->signal(SIGTERM);
    process_->waitForExit(10);
    process_.reset();
}

void PrivateServer::signal(int number) {
    if (process_) process_->signal(number);
}

std::string PrivateServer::server() const { return "unix:" + dir_ + "/sock"; }

std::optional<std::string> PrivateServer::pactl(const std::string& arguments) const {
    return pulse_test::pactl("-s " + server() + " " + arguments);
}

}  // namespace tavlin::pulse_test
