#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/prelogin/pre_login_install_texts.h"
#include "TavlinMac/services/coordinator_services.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/serial_queue.h"
#include "platform/disk_encryption.h"
#include "platform/privileged_runner.h"

namespace tavlin {

// The pre-login unlock in the user's program: installs root's copy of the program as the
// login-window agent with LightDM's hook and a systemd unit, keeps the user's device mirror for it,
// and reports all of it, with the root disk's encryption, as one `PreLoginStatus`.
class SystemPreLoginService final : public PreLoginService,
                                    public std::enable_shared_from_this<SystemPreLoginService> {
  public:
    // The root disk's encryption as the probe finds it; run on a queue of its own, one at a time.
    using DiskEncryptionProbe = std::function<platform::DiskEncryption()>;

    static constexpr double diskEncryptionCacheSeconds = 10;
    static constexpr double diskEncryptionProbeLimitSeconds = 3;
    static constexpr const char* workQueueLabel = "com.corvane.pro.prelogin.service";
    // Enabling's word when LightDM already runs a setup script of the site's own.
    static constexpr std::string_view siteSetupScriptWord = "site_setup_script";
    // Enabling's word where the display manager is not LightDM, or there is none.
    static constexpr std::string_view unsupportedDisplayManagerWord = "unsupported_display_manager";

    struct Options {
        PreLoginInstallPaths paths = PreLoginInstallPaths::system();
        // The program as started; what enabling copies.
        std::filesystem::path sourceExecutable;
        // The image this process runs; `sourceExecutable` must still name it.
        std::filesystem::path runningImage = "/proc/self/exe";
        uint32_t targetUID = 0;
        std::shared_ptr<platform::PrivilegedRunner> runner;
        // Whether input can be posted (the event poster is available).
        std::function<bool()> inputTrusted;
        DiskEncryptionProbe diskEncryption = [] { return platform::rootDiskEncryption(); };
        std::shared_ptr<Clock> clock;  // the system clock when empty
    };

    static std::shared_ptr<SystemPreLoginService> create(Options options);
    ~SystemPreLoginService() override;

    PreLoginStatus currentStatus(bool loginItemEnabled) override;
    void refreshFileVaultStatus(bool loginItemEnabled, bool force,
                                std::function<void(PreLoginStatus)> done) override;
    void setOnStatusChange(std::function<void(const PreLoginStatus&)> callback) override;
    void enablePreLoginUnlock(std::shared_ptr<DeviceStore> deviceStore, std::shared_ptr<LoginItemService> loginItems,
                              ServiceActionDone done) override;
    void disablePreLoginUnlock(std::shared_ptr<LoginItemService> loginItems, ServiceActionDone done) override;

    // The unit, hook and drop-in hold exactly our texts, and they and root's copy are root's alone.
    bool isUnitInstalled() const;
    // The program file as started still is the image this process runs.
    bool isInstalledInApplications() const;

    // Runs a script as root; `arguments` become its $1, $2 and onwards. Blocks the calling thread
    // (never the main thread) through the authorisation dialog and the script.
    static ServiceActionResult runPrivileged(platform::PrivilegedRunner& runner, const std::string& script,
                                             const std::vector<std::string>& arguments);
    // The runner's outcome as an action's word and text.
    static ServiceActionResult actionResult(const platform::PrivilegedResult& result);

    // A regular file, not a link, owned by root and writable by nobody else, whose folders up to and
    // including `trustRoot` are root's and writable by neither group nor others.
    static bool isRootGuarded(const std::filesystem::path& file, const std::filesystem::path& trustRoot);

  private:
    struct InternalState {
        bool fileVaultEnabled = false;
        bool fileVaultKnown = false;
        double lastFileVaultCheck = 0;  // monotonic seconds; only read once a check made it known
        bool isRefreshingFileVault = false;
        uint64_t probeGeneration = 0;
        bool isBusy = false;
        std::function<void(const PreLoginStatus&)> onStatusChange;
    };

    explicit SystemPreLoginService(Options options);

    bool claimBusy();
    void clearBusy();
    void publishStatus(const PreLoginStatus& status);
    // The end of a probe or of its time limit, whichever comes first, on the work queue.
    void finishProbe(uint64_t generation, std::optional<bool> answer, bool loginItemEnabled,
                     const std::function<void(PreLoginStatus)>& done);
    // The places the remove script is given; and with them the program file enabling copies.
    bool removalPathsAreUsable() const;
    bool pathsAreUsable() const;
    // The users folder holds another user's mirror, as the agent reads them: that user still has the
    // agent on.
    bool otherUsersEnrolled() const;
    // The unit systemd names as the display manager; none when there is none.
    std::optional<std::string> displayManager() const;
    ServiceActionResult runInstall();

    Options options_;
    std::shared_ptr<Clock> clock_;
    Guarded<InternalState> state_;
    // Last, so they end first, and their tasks still find the fields above. The work queue ends before
    // the probe queue: a script that finishes while the program quits still starts a probe from the work
    // queue, while the probe queue posts nowhere.
    SerialQueue probeQueue_;
    SerialQueue workQueue_;
};

}  // namespace tavlin
