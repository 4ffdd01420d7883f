// Crash-consistency soak. A child process (soak_host) serves the device store and the network server;
// it is killed with SIGKILL at a random moment of every round and started again, while simulated
// phones pair, remove themselves and send heartbeats. After every kill:
//   - devices.json parses completely (and nothing was set aside as undecodable);
//   - every pairing that was answered, and not undone by a later request, is there with its secret;
//     every answered removal is still gone;
// and across all rounds every server sequence number a phone receives under one key is above all it
// received before (so none comes again), although each new child's clock starts from the same instant
// as the first one's.
//
//   crash_soak [--rounds N] [--seed S] [--host PATH] [--keep]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "kit/constants.h"
#include "kit/frame.h"
#include "kit/models_pairing.h"
#include "tests/soak/soak_clock.h"
#include "tests/support/simulated_phone.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

struct Options {
    int rounds = 20;
    uint64_t seed = std::random_device{}();
    fs::path host;
    bool keep = false;
};

// The child that runs now, so a failure does not leave it behind.
std::atomic<pid_t> runningChild{-1};

[[noreturn]] void fail(const std::string& message, const fs::path& folder) {
    if (const pid_t pid = runningChild.load(); pid > 0) ::kill(pid, SIGKILL);
    std::fprintf(stderr, "crash_soak: FAILED: %s\ncrash_soak: the files are kept in %s\n", message.c_str(),
                 folder.c_str());
    std::exit(1);
}

struct Child {
    pid_t pid = -1;
    int output = -1;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
};

Child spawn(const fs::path& host, const fs::path& folder, double clockBase) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("no pipe", folder);
    const std::string base = std::to_string(clockBase);
    const std::string tmp = (folder / "tmp").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::execl(host.c_str(), host.c_str(), folder.c_str(), base.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) fail("no child", folder);
    runningChild = pid;
    return {pid, pipeFds[0]};
}

// Reads "ready <tcp> <udp>"; false when the child is gone first.
bool waitReady(Child& child, double timeoutSeconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{child.output, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[128];
        const ssize_t n = ::read(child.output, buf, sizeof buf);
        if (n <= 0) return false;
        line.append(buf, static_cast<size_t>(n));
    }
    unsigned tcp = 0, udp = 0;
    if (std::sscanf(line.c_str(), "ready %u %u", &tcp, &udp) != 2) return false;
    child.tcpPort = static_cast<uint16_t>(tcp);
    child.udpPort = static_cast<uint16_t>(udp);
    return true;
}

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the soak knows of one phone from the answers it got.
struct PhoneRecord {
    std::unique_ptr<SimulatedPhone> phone;
    std::optional<std::string> mustHoldSecret;  // an answered pairing, not undone since
    bool mustBeAbsent = false;                  // an answered removal, not undone since
    bool udpOpen = false;
    std::map<std::string, std::set<uint64_t>> seqsBySecret;
};

struct Totals {
    int killsBeforeReady = 0;
    int pairs = 0;
    int removals = 0;
    int heartbeats = 0;
    int answers = 0;
};

class Soak {
  public:
    Soak(Options options, fs::path folder)
        : options_(std::move(options)), folder_(std::move(folder)), random_(options_.seed) {
        for (int i = 0; i < 3; ++i) {
            PhoneRecord record;
            record.phone = std::make_unique<SimulatedPhone>("soak-phone-" + std::to_string(i), phoneClock_);
            phones_.push_back(std::move(record));
        }
    }

    void run() {
        for (int round = 1; round <= options_.rounds; ++round) {
            oneRound(round);
            checkFiles(round);
        }
        std::printf(
            "crash_soak: %d rounds (seed %llu), %d killed before serving; answered: %d pairings, %d "
            "removals, "
            "%d heartbeats with %d acknowledgements; nothing lost, no sequence number twice or backwards\n",
            options_.rounds, static_cast<unsigned long long>(options_.seed), totals_.killsBeforeReady,
            totals_.pairs, totals_.removals, totals_.heartbeats, totals_.answers);
    }

  private:
    void oneRound(int round) {
        Child child = spawn(options_.host, folder_, clockBase_);
        phoneClock_->restart();
        // The kill comes at a random moment: in one round of four while the child loads and rewrites
        // its files, otherwise while it serves the phones.
        const bool duringStart = std::uniform_int_distribution<int>(0, 3)(random_) == 0;
        const auto killAfter = std::chrono::milliseconds(
            std::uniform_int_distribution<int>(0, duringStart ? 400 : 700)(random_));
        std::mutex mutex;
        std::condition_variable readyChanged;
        bool serving = false;
        bool gone = false;
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            if (!duringStart) {
                std::unique_lock lock(mutex);
                readyChanged.wait(lock, [&] { return serving || gone; });
            }
            std::this_thread::sleep_for(killAfter);
            ::kill(child.pid, SIGKILL);
            killed = true;
        });

        const bool ready = waitReady(child, 60);
        {
            std::lock_guard lock(mutex);
            serving = ready;
            gone = !ready;
        }
        readyChanged.notify_all();
        if (ready) {
            for (auto& record : phones_) record.udpOpen = false;
            while (!killed) act(child);
        } else {
            ++totals_.killsBeforeReady;
        }
        killer.join();
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        runningChild = -1;
        ::close(child.output);
        for (auto& record : phones_) record.phone->disconnect();
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            fail("round " + std::to_string(round) + ": the child ended on its own (status " +
                     std::to_string(status) + ")",
                 folder_);
        }
    }

    void act(const Child& child) {
        PhoneRecord& record = phones_[std::uniform_int_distribution<size_t>(0, phones_.size() - 1)(random_)];
        const bool paired = !record.phone->secret().empty();
        const int action = std::uniform_int_distribution<int>(0, 9)(random_);
        if (!paired || action == 0) {
            pair(record, child);
        } else if (action == 1) {
            remove(record, child);
        } else {
            heartbeat(record, child);
        }
    }

    void pair(PhoneRecord& record, const Child& child) {
        const auto code = readFile(folder_ / "pairing-code");
        if (!code) return;
        // Once asked, the device may hold the old secret, the new one, or (after a removal) none.
        record.mustHoldSecret.reset();
        record.mustBeAbsent = false;
        if (record.phone->pairOverHTTP(child.tcpPort, *code, "Soak phone")) {
            record.mustHoldSecret = record.phone->secret();
            ++totals_.pairs;
        }
        record.phone->disconnect();
    }

    void remove(PhoneRecord& record, const Child& child) {
        record.mustHoldSecret.reset();
        if (!record.phone->connect(child.tcpPort)) return;
        const std::string body = encodeJSON(DeviceRemoveRequest{record.phone->deviceID()});
        const auto answer = record.phone->request("POST", CVConstants::Route::devicesRemove, body);
        if (answer && answer->status == 200) {
            record.mustBeAbsent = true;
            record.phone->setSecret("");
            ++totals_.removals;
        }
        record.phone->disconnect();
    }

    void heartbeat(PhoneRecord& record, const Child& child) {
        SimulatedPhone& phone = *record.phone;
        if (!record.udpOpen) {
            if (!phone.connectUDP(child.udpPort)) return;
            record.udpOpen = true;
        }
        const auto sentAt = static_cast<uint64_t>(phoneClock_->now() * 1000);
        if (!phone.sendPacket(CVPacket::heartbeat{static_cast<uint32_t>(++heartbeatSeq_), sentAt})) return;
        ++totals_.heartbeats;
        // Everything the host sends back: the answer and any broadcast, each under a fresh number.
        double wait = 0.5;
        while (const auto frame = phone.receiveFrame(wait)) {
            wait = 0.02;
            try {
                const auto [header, packet] =
                    CVPacket::decrypt(*frame, phone.sessionKey(), CVPacketDirection::serverToClient);
                // The phone's replay window takes only numbers above what it has seen (or just below,
                // within its 64): the host's numbers under one key must never come again nor go back.
                auto& seen = record.seqsBySecret[phone.secret()];
                if (seen.count(header.seq) != 0) {
                    fail(phone.deviceID() + " received server sequence number " + std::to_string(header.seq) +
                             " a second time under one key",
                         folder_);
                }
                if (!seen.empty() && header.seq < *seen.rbegin()) {
                    fail(phone.deviceID() + " received server sequence number " + std::to_string(header.seq) +
                             " after " + std::to_string(*seen.rbegin()) + " under one key",
                         folder_);
                }
                seen.insert(header.seq);
                if (packet.get<CVPacket::ack>()) ++totals_.answers;
            } catch (const CVPacketError&) {
                // Sealed under a secret this phone no longer holds.
            }
        }
    }

    void checkFiles(int round) {
        const std::string where = "after the kill of round " + std::to_string(round) + ": ";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_ / "state", ec)) {
            if (entry.path().filename().string().starts_with("devices.json.corrupt")) {
                fail(where + "devices.json was set aside as undecodable", folder_);
            }
        }
        std::map<std::string, StoredDeviceRecord> devices;
        if (const auto text = readFile(folder_ / "state" / "devices.json")) {
            const auto decoded = DeviceStore::decodeDevicesJSON(*text);
            if (!decoded || !decoded->complete) fail(where + "devices.json does not parse", folder_);
            devices = decoded->devices;
        }
        for (const auto& record : phones_) {
            const std::string& id = record.phone->deviceID();
            const auto it = devices.find(id);
            if (record.mustHoldSecret &&
                (it == devices.end() || it->second.secret != *record.mustHoldSecret)) {
                fail(where + "the answered pairing of " + id + " is lost", folder_);
            }
            if (record.mustBeAbsent && it != devices.end()) {
                fail(where + "the answered removal of " + id + " is undone", folder_);
            }
        }
    }

    Options options_;
    fs::path folder_;
    std::mt19937_64 random_;
    const double clockBase_ = Clock::system()->now();
    std::shared_ptr<SoakClock> phoneClock_ = std::make_shared<SoakClock>(clockBase_);
    std::vector<PhoneRecord> phones_;
    uint64_t heartbeatSeq_ = 0;
    Totals totals_;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    options.host = fs::path(argv[0]).parent_path() / "soak_host";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue) {
            options.rounds = std::atoi(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            std::fprintf(stderr, "usage: crash_soak [--rounds N] [--seed S] [--host PATH] [--keep]\n");
            std::exit(2);
        }
    }
    return options;
}

}  // namespace
}  // namespace tavlin

int main(int argc, char** argv) {
    using namespace tavlin;
    const Options options = parseOptions(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "tavlin-soak-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    const fs::path folder = pattern;
    fs::create_directories(folder / "tmp");
    Soak(options, folder).run();
    if (!options.keep) fs::remove_all(folder);
    return 0;
}
