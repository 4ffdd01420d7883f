#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavlin {

// One program per state directory: two processes on one device store would hand out the same
// sequence numbers. The first holds a lock file in the directory and listens on a socket beside
// it; a later one finds the lock taken and asks the first to open its window instead.
class SingleInstance {
  public:
    static constexpr const char* lockFileName = "tavlin.lock";
    static constexpr const char* socketFileName = "tavlin.sock";
    static constexpr const char* openWindowRequest = "open-window";
    static constexpr const char* relaunchRequest = "relaunch";

    enum class Outcome {
        primary,      // this process owns the directory
        handedOver,   // another process owns it and was asked to open its window
        unreachable,  // another process owns it but could not be told
        failed,       // the lock could not be taken for another reason
    };

    struct Result {
        Outcome outcome = Outcome::failed;
        std::unique_ptr<SingleInstance> instance;  // set for primary
        std::string detail;
    };

    // Creates the directory when it is missing. The owner's process id is written into the lock file.
    static Result acquire(const std::filesystem::path& stateDir);
    // For a relaunched instance: waits up to `boundSeconds` for the directory's lock, watching for the
    // end of the process `predecessor` that holds it, and only then acquires as above.
    static Result acquireAfter(const std::filesystem::path& stateDir, int predecessor, double boundSeconds);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The listening socket (non-blocking); -1 when it could not be opened.
    int listeningSocket() const { return listenFD_; }
    struct Requests {
        bool openWindow = false;
        bool relaunch = false;
    };
    // Accepts every waiting connection and reports what they asked for.
    Requests takeRequests();

  private:
    SingleInstance(int lockFD, int listenFD, std::filesystem::path socketPath);
    static Result primary(int lockFD, const std::filesystem::path& stateDir);
    int lockFD_ = -1;
    int listenFD_ = -1;
    std::filesystem::path socketPath_;
};

}  // namespace tavlin
