#include "TavlinMac/prelogin/pre_login_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "TavlinMac/transport/device_store/device_store.h"
#include "base/file_io.h"
#include "base/owned_descriptor.h"
#include "kit/sha256_stream.h"

namespace tavlin {

namespace fs = std::filesystem;

namespace {

constexpr size_t maxTextFileSize = 64 * 1024;

const ServiceActionResult busyResult{false, "busy", "正在处理中，请稍候"};
// The words stay the ones callers know; the texts name the remedy that works here: the program file as
// started is the one copied, so once it was replaced (an upgrade, a rebuild) only a restart helps.
const ServiceActionResult notInApplicationsResult{
    false, "not_in_applications", "塔林触控板的程序文件在运行期间已被替换（升级或重新构建）。请重新启动塔林触控板，然后再次开启。"};
const ServiceActionResult invalidPathResult{false, "invalid_binary_path",
                                            "无法按启动时的路径读取塔林触控板的程序文件。请重新启动塔林触控板，然后再次开启。"};
const std::string siteSetupScriptText =
    "LightDM 已在运行本机设置的脚本（greeter-setup-script 或 session-setup-script），塔林触控板不会替换它。";
// Names what was found: only LightDM's greeter runs the hook that starts the agent.
ServiceActionResult unsupportedDisplayManagerResult(const std::optional<std::string>& found) {
    const std::string what = found ? "本机的显示管理器是 " + *found + "。"
                                   : "本机没有设置显示管理器（没有 display-manager.service）。";
    return {false, std::string(SystemPreLoginService::unsupportedDisplayManagerWord),
            "开机登录页解锁只支持 LightDM 的登录界面，" + what};
}
const ServiceActionResult verifyFailedResult{false, "verify_failed",
                                             "系统服务或共享凭据镜像未能完成校验，请重试。"};

bool loginItemOn(const std::shared_ptr<LoginItemService>& loginItems) {
    return loginItems && loginItems->status() == 1;
}

void answer(const ServiceActionDone& done, const ServiceActionResult& result) {
    if (done) done(result);
}

// The lower-case hex SHA-256 of a file, read in pieces; none when it cannot be read.
std::optional<std::string> sha256HexOfFile(const fs::path& path) {
    OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    CVCrypto::SHA256Stream hash;
    std::vector<uint8_t> chunk(1 << 16);
    while (true) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        hash.update(std::span<const uint8_t>(chunk.data(), size_t(got)));
    }
    return hash.finishHex();
}

fs::path withoutTrailingSeparator(fs::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

bool usablePath(const fs::path& path) {
    const std::string text = path.string();
    return path.is_absolute() && text.find('\n') == std::string::npos && text.find('\r') == std::string::npos &&
           path.has_filename();
}

std::optional<std::string> readText(const fs::path& path) {
    FileReadOptions options;
    options.followLinks = false;
    auto read = readWholeFile(path, maxTextFileSize, options);
    if (!read) return std::nullopt;
    return std::move(read.data);
}

}  // namespace

std::shared_ptr<SystemPreLoginService> SystemPreLoginService::create(Options options) {
    return std::shared_ptr<SystemPreLoginService>(new SystemPreLoginService(std::move(options)));
}

SystemPreLoginService::SystemPreLoginService(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : Clock::system()),
      probeQueue_("com.corvane.pro.prelogin.probe", clock_),
      workQueue_(workQueueLabel, clock_) {}

SystemPreLoginService::~SystemPreLoginService() = default;

ServiceActionResult SystemPreLoginService::runPrivileged(platform::PrivilegedRunner& runner,
                                                         const std::string& script,
                                                         const std::vector<std::string>& arguments) {
    return actionResult(runner.run(script, arguments));
}

ServiceActionResult SystemPreLoginService::actionResult(const platform::PrivilegedResult& result) {
    using platform::PrivilegedOutcome;
    const std::string word(platform::privilegedWord(result.outcome));
    const std::string status = std::to_string(result.status);
    switch (result.outcome) {
        case PrivilegedOutcome::ok:
            return {true, word, std::nullopt};
        case PrivilegedOutcome::cancelled:
            return {false, word, std::nullopt};
        case PrivilegedOutcome::authUnavailable:
            return {false, word, "当前系统不支持原生授权接口"};
        case PrivilegedOutcome::authDenied:
            return {false, word, "未通过系统管理员授权 (" + status + ")"};
        case PrivilegedOutcome::execFailed:
            return {false, word, "配置开机登录页解锁服务失败 (" + status + ")"};
        case PrivilegedOutcome::scriptFailed:
            break;
    }
    std::string text = "配置开机登录页解锁服务执行失败";
    if (result.scriptStatus) text += " (exit " + *result.scriptStatus + ")";
    return {false, word, text, result.scriptStatus};
}

bool SystemPreLoginService::isRootGuarded(const fs::path& file, const fs::path& trustRoot) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    const fs::path root = withoutTrailingSeparator(trustRoot);
    fs::path folder = withoutTrailingSeparator(file).parent_path();
    while (true) {
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        if (folder == root || folder == folder.parent_path()) return true;
        folder = folder.parent_path();
    }
}

bool SystemPreLoginService::isUnitInstalled() const {
    const auto& paths = options_.paths;
    for (const auto* file : {&paths.unit, &paths.agentCopy, &paths.hook, &paths.dropIn}) {
        if (!isRootGuarded(*file, paths.trustRoot)) return false;
    }
    struct stat copy {};
    if (::stat(paths.agentCopy.c_str(), &copy) != 0 || (copy.st_mode & S_IXUSR) == 0) return false;

    const auto unit = readText(paths.unit);
    if (!unit) return false;
    if (unitSetting(*unit, "Unit", "X-Label") != std::string(preLoginAgentLabel)) return false;
    const auto execStart = unitSetting(*unit, "Service", "ExecStart");
    if (!execStart) return false;
    const auto words = execStartWords(*execStart);
    if (!words || *words != std::vector<std::string>{paths.agentCopy.string(), std::string(preLoginAgentFlag)})
        return false;
    return readText(paths.hook) == greeterHookText(paths) && readText(paths.dropIn) == greeterDropInText(paths);
}

bool SystemPreLoginService::isInstalledInApplications() const {
    if (options_.sourceExecutable.empty()) return false;
    std::error_code error;
    const bool same = fs::equivalent(options_.sourceExecutable, options_.runningImage, error);
    return same && !error;
}

PreLoginStatus SystemPreLoginService::currentStatus(bool loginItemEnabled) {
    PreLoginStatus status;
    state_.withLock([&](const InternalState& s) {
        status.fileVaultEnabled = s.fileVaultEnabled;
        status.fileVaultKnown = s.fileVaultKnown;
    });
    status.preLoginPlistInstalled = isUnitInstalled();
    status.loginItemEnabled = loginItemEnabled;
    std::error_code error;
    status.sharedMirrorReady = fs::is_regular_file(
        DeviceStore::sharedMirrorURL(options_.paths.usersRoot, options_.targetUID), error);
    status.inputMonitoringGranted = options_.inputTrusted && options_.inputTrusted();
    status.isInstalledInApplications = isInstalledInApplications();
    status.otherUsersEnrolled = otherUsersEnrolled();
    const auto manager = displayManager();
    status.unsupportedDisplayManager = manager != std::string(lightDMUnit);
    status.displayManager = manager.value_or(std::string());
    return status;
}

bool SystemPreLoginService::otherUsersEnrolled() const {
    std::error_code error;
    for (fs::directory_iterator it(options_.paths.usersRoot, error), end; !error && it != end; it.increment(error)) {
        const auto owner = DeviceStore::sharedMirrorOwner(it->path());
        if (owner && *owner != options_.targetUID) return true;
    }
    return false;
}

std::optional<std::string> SystemPreLoginService::displayManager() const {
    return displayManagerUnit(options_.paths.displayManagerAlias);
}

void SystemPreLoginService::setOnStatusChange(std::function<void(const PreLoginStatus&)> callback) {
    state_.withLock([&](InternalState& s) { s.onStatusChange = std::move(callback); });
}

void SystemPreLoginService::publishStatus(const PreLoginStatus& status) {
    const auto listener = state_.withLock([](const InternalState& s) { return s.onStatusChange; });
    if (listener) listener(status);
}

bool SystemPreLoginService::claimBusy() {
    return state_.withLock([](InternalState& s) {
        if (s.isBusy) return false;
        s.isBusy = true;
        return true;
    });
}

void SystemPreLoginService::clearBusy() {
    state_.withLock([](InternalState& s) { s.isBusy = false; });
}

// ---- disk encryption ----

void SystemPreLoginService::refreshFileVaultStatus(bool loginItemEnabled, bool force,
                                                   std::function<void(PreLoginStatus)> done) {
    const double now = clock_->monotonic();
    const auto generation = state_.withLock([&](InternalState& s) -> std::optional<uint64_t> {
        if (s.isRefreshingFileVault) return std::nullopt;
        if (!force && s.fileVaultKnown && now - s.lastFileVaultCheck < diskEncryptionCacheSeconds)
            return std::nullopt;
        s.isRefreshingFileVault = true;
        return ++s.probeGeneration;
    });
    if (!generation) {
        const auto status = currentStatus(loginItemEnabled);
        publishStatus(status);
        if (done) done(status);
        return;
    }
    // Tasks hold no strong reference, so the service never ends on its own queue; while one runs, the
    // service is alive, since its destructor waits for its queues first.
    std::weak_ptr<SystemPreLoginService> weak = weak_from_this();
    // Whichever comes first, the answer or the time limit, ends this probe; the other finds it ended.
    auto finish = [weak, service = this, generation = *generation, loginItemEnabled,
                   done](std::optional<bool> answer) {
        if (weak.expired()) return;
        service->finishProbe(generation, answer, loginItemEnabled, done);
    };
    workQueue_.asyncAfter(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(diskEncryptionProbeLimitSeconds)),
                          [finish] { finish(std::nullopt); });
    // The answer ends the probe where it was found: the probe queue never posts to the work queue, so
    // the work queue can end first (its tasks post here) without a probe reaching it afterwards.
    probeQueue_.async([probe = options_.diskEncryption, finish] {
        const auto found = probe ? probe() : platform::DiskEncryption::undetermined;
        finish(found == platform::DiskEncryption::undetermined
                   ? std::nullopt
                   : std::optional<bool>(found == platform::DiskEncryption::on));
    });
}

void SystemPreLoginService::finishProbe(uint64_t generation, std::optional<bool> answer, bool loginItemEnabled,
                                        const std::function<void(PreLoginStatus)>& done) {
    const double now = clock_->monotonic();
    const bool mine = state_.withLock([&](InternalState& s) {
        if (!s.isRefreshingFileVault || s.probeGeneration != generation) return false;
        s.isRefreshingFileVault = false;
        s.lastFileVaultCheck = now;
        if (answer) {
            s.fileVaultEnabled = *answer;
            s.fileVaultKnown = true;
        }
        return true;
    });
    if (!mine) return;
    const auto status = currentStatus(loginItemEnabled);
    publishStatus(status);
    if (done) done(status);
}

// ---- enable and disable ----

bool SystemPreLoginService::removalPathsAreUsable() const {
    const auto& paths = options_.paths;
    for (const auto* path : {&paths.unit, &paths.agentCopy, &paths.hook, &paths.dropIn, &paths.usersRoot,
                             &paths.environmentFile}) {
        if (!usablePath(*path)) return false;
    }
    const fs::path sharedRoot = withoutTrailingSeparator(paths.usersRoot).parent_path();
    return sharedRoot.has_relative_path();
}

bool SystemPreLoginService::pathsAreUsable() const {
    return removalPathsAreUsable() && usablePath(options_.sourceExecutable);
}

ServiceActionResult SystemPreLoginService::runInstall() {
    const auto script = preLoginInstallScript(options_.paths);
    const auto digest = sha256HexOfFile(options_.sourceExecutable);
    if (!script || !digest || !options_.runner) return invalidPathResult;
    const auto result = options_.runner->run(
        *script, preLoginInstallArguments(options_.paths, options_.targetUID, options_.sourceExecutable, *digest));
    if (result.outcome == platform::PrivilegedOutcome::scriptFailed &&
        result.scriptStatus == std::to_string(siteSetupScriptStatus)) {
        // The script names the file that sets the site's own script; the page names it too.
        const std::string line = result.lastScriptLine();
        std::optional<std::string> file;
        if (line.starts_with(siteSetupScriptNotice) && line.size() > siteSetupScriptNotice.size())
            file = line.substr(siteSetupScriptNotice.size());
        return {false, std::string(siteSetupScriptWord),
                siteSetupScriptText + (file ? " (" + *file + ")" : ""), file};
    }
    return actionResult(result);
}

void SystemPreLoginService::enablePreLoginUnlock(std::shared_ptr<DeviceStore> deviceStore,
                                                 std::shared_ptr<LoginItemService> loginItems,
                                                 ServiceActionDone done) {
    // Anywhere else the install would succeed and nothing would ever start the agent.
    if (const auto manager = displayManager(); manager != std::string(lightDMUnit))
        return answer(done, unsupportedDisplayManagerResult(manager));
    if (!isInstalledInApplications()) return answer(done, notInApplicationsResult);
    if (!claimBusy()) return answer(done, busyResult);
    if (!pathsAreUsable()) {
        clearBusy();
        return answer(done, invalidPathResult);
    }
    std::weak_ptr<SystemPreLoginService> weak = weak_from_this();
    workQueue_.async([weak, service = this, deviceStore, loginItems, done] {
        if (weak.expired()) return answer(done, {false, unavailableWord, std::nullopt});
        const auto result = service->runInstall();
        // The program quit while the script ran (say, at the administrator prompt): answer, and start
        // nothing more on a service that is going.
        if (weak.expired())
            return answer(done, result.ok ? ServiceActionResult{false, unavailableWord, std::nullopt} : result);
        if (!result.ok) {
            const auto status = service->currentStatus(loginItemOn(loginItems));
            service->clearBusy();
            service->publishStatus(status);
            return answer(done, result);
        }
        const bool mirrored = deviceStore && deviceStore->refreshSharedMirror();
        if (loginItems && loginItems->status() != 1) (void)loginItems->setEnabledReturningMessage(true);
        // The forced refresh publishes the status it computed; its answer ends the action.
        service->refreshFileVaultStatus(
            loginItemOn(loginItems), true, [weak, service, mirrored, done](PreLoginStatus status) {
                if (!weak.expired()) service->clearBusy();
                answer(done, mirrored && status.preLoginPlistInstalled
                                 ? ServiceActionResult{true, "enabled", std::nullopt}
                                 : verifyFailedResult);
            });
    });
}

void SystemPreLoginService::disablePreLoginUnlock(std::shared_ptr<LoginItemService> loginItems,
                                                  ServiceActionDone done) {
    if (!claimBusy()) return answer(done, busyResult);
    // Turning off copies nothing: the program file as started plays no part, so a replaced one never
    // stops it. Without a way to run the script, or with places it cannot name, the script cannot start.
    if (!removalPathsAreUsable() || !options_.runner) {
        clearBusy();
        platform::PrivilegedResult notStarted;
        notStarted.outcome = platform::PrivilegedOutcome::execFailed;
        return answer(done, actionResult(notStarted));
    }
    std::weak_ptr<SystemPreLoginService> weak = weak_from_this();
    workQueue_.async([weak, service = this, loginItems, done] {
        if (weak.expired()) return answer(done, {false, unavailableWord, std::nullopt});
        const auto& options = service->options_;
        const auto result = runPrivileged(*options.runner, preLoginRemoveScript(),
                                          preLoginRemoveArguments(options.paths, options.targetUID));
        const auto status = service->currentStatus(loginItemOn(loginItems));
        service->clearBusy();
        service->publishStatus(status);
        answer(done, result.ok ? ServiceActionResult{true, "disabled", std::nullopt} : result);
    });
}

}  // namespace tavlin
