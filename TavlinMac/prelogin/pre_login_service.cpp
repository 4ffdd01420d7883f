#include "TavlinMac/prelogin/pre_login_service.h"

namespace tavlin {

PreLoginService::ActionResult PreLoginService::runPrivileged(platform::PrivilegedRunner& runner,
                                                             const std::string& script,
                                                             const std::vector<std::string>& arguments) {
    using platform::PrivilegedOutcome;
    const auto result = runner.run(script, arguments);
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
    return {false, word, text};
}

}  // namespace tavlin
