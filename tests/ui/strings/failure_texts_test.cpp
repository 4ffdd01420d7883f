// Every failure a service reports to the desktop, as the desktop shows it: by the service's word, in
// the language chosen, with its detail put in, true on Linux and naming what to do.
#include "TavlinMac/ui/strings/failure_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "TavlinMac/prelogin/pre_login_service.h"
#include "TavlinMac/shell/login_item_service.h"
#include "TavlinMac/shell/relaunch.h"
#include "TavlinMac/transport/server/network_server_error.h"
#include "tests/ui/language_override.h"

namespace tavlin {
namespace {

// A code point of the CJK blocks (and their punctuation) in UTF-8 text.
bool holdsChinese(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0xE0 || lead >= 0xF0 || i + 2 >= text.size()) continue;
        const uint32_t point = (uint32_t(lead & 0x0F) << 12) | (uint32_t(text[i + 1] & 0x3F) << 6) |
                               uint32_t(text[i + 2] & 0x3F);
        if ((point >= 0x3000 && point <= 0x303F) || (point >= 0x4E00 && point <= 0x9FFF) ||
            (point >= 0xFF00 && point <= 0xFFEF))
            return true;
    }
    return false;
}

// The longest run of Latin words in a row (letters, digits and a few joiners, split by spaces): three
// or more make an English sentence.
size_t longestLatinRun(const std::string& text) {
    size_t longest = 0;
    size_t run = 0;
    std::string word;
    auto endWord = [&] {
        if (!word.empty()) longest = std::max(longest, ++run);
        word.clear();
    };
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '\'' || c == '-' || c == '/' || c == '.' || c == '~' || c == '_') {
            word += c;
        } else if (c == ' ') {
            endWord();
        } else {
            endWord();
            run = 0;
        }
    }
    endWord();
    return longest;
}

// Places and steps that do not exist on Linux.
const std::vector<std::string> elsewhere = {"macOS",         "Mac",     "System Settings", "Login Items",
                                            "/Applications", "signed",  "系统设置",        "登录项",
                                            "签名",          "应用程序"};

struct Said {
    std::vector<std::string> english;
    std::vector<std::string> chinese;
};

struct Case {
    const char* name;
    std::string_view prefix;
    ServiceActionResult failure;
    Said says;  // the remedy and the detail, each in the text
};

ServiceActionResult ran(platform::PrivilegedOutcome outcome, int status,
                        std::optional<std::string> scriptStatus = std::nullopt) {
    platform::PrivilegedResult result;
    result.outcome = outcome;
    result.status = status;
    result.scriptStatus = std::move(scriptStatus);
    return SystemPreLoginService::actionResult(result);
}

ServiceActionResult startFailure(const NetworkServerError& error) {
    return {false, error.word(), error.description(), error.detail()};
}

ServiceActionResult loginItemFailure(LoginItemError error) {
    return error.asResult();
}

ServiceActionResult relaunchFailure(const char* word, std::optional<std::string> reason = std::nullopt) {
    return RelaunchFailure::make(word, "an English line for the log", std::move(reason));
}

std::vector<Case> cases() {
    using platform::PrivilegedOutcome;
    const auto pre = preLoginFailurePrefix;
    const auto login = loginItemFailurePrefix;
    const auto start = serverStartFailurePrefix;
    const auto restart = relaunchFailurePrefix;
    const std::string file = "/etc/lightdm/lightdm.conf.d/10-site.conf";
    return {
        // The words of the administrator prompt, as the runner's outcomes become them.
        {"auth_unavailable",
         pre,
         ran(PrivilegedOutcome::authUnavailable, -1),
         {{"pkexec", "polkit", "Install"}, {"pkexec", "polkit", "安装"}}},
        {"auth_denied",
         pre,
         ran(PrivilegedOutcome::authDenied, 127),
         {{"password", "polkit authentication agent", "Try again"}, {"密码", "polkit 身份验证代理", "重试"}}},
        {"exec_failed",
         pre,
         ran(PrivilegedOutcome::execFailed, -1),
         {{"pkexec", "Try again", "pkexec true"}, {"pkexec", "重试", "pkexec true"}}},
        {"script_failed with its status",
         pre,
         ran(PrivilegedOutcome::scriptFailed, 1, "3"),
         {{"status 3", "Try again"}, {"退出状态为 3", "重试"}}},
        {"script_failed without one",
         pre,
         ran(PrivilegedOutcome::scriptFailed, 1),
         {{"did not report", "Try again"}, {"没有报告完成", "重试"}}},
        // The installer's own words.
        {"verify_failed",
         pre,
         {false, "verify_failed", "系统服务或共享凭据镜像未能完成校验，请重试。"},
         {{"Try again"}, {"重试"}}},
        {"busy", pre, {false, "busy", "正在处理中，请稍候"}, {{"Wait", "try again"}, {"等待", "重试"}}},
        {"not_in_applications",
         pre,
         {false, "not_in_applications", "服务的文字"},
         {{"replaced after Tavlin started", "Restart Tavlin"}, {"已被替换", "重新启动"}}},
        {"invalid_binary_path",
         pre,
         {false, "invalid_binary_path", "服务的文字"},
         {{"Restart Tavlin"}, {"重新启动"}}},
        {"site_setup_script naming its file",
         pre,
         {false, "site_setup_script", "服务的文字", file},
         {{"set up on this computer", file, "Remove that setting"}, {file, "移除该设置"}}},
        {"site_setup_script without one",
         pre,
         {false, "site_setup_script", "服务的文字"},
         {{"LightDM's configuration", "Remove that setting"}, {"LightDM 配置", "移除该设置"}}},
        // The autostart entry.
        // The autostart entry: only the system's own reason is put in.
        {"autostart written",
         login,
         loginItemFailure({LoginItemError::registrationFailed{"No space left on device", true}}),
         {{"could not write its autostart entry", "~/.config/autostart",
           "(usually in ~/.config/autostart): No space left on device.", "try again"},
          {"无法写入自动启动项", "~/.config/autostart", "：No space left on device。", "重试"}}},
        {"autostart removed",
         login,
         loginItemFailure({LoginItemError::registrationFailed{"Read-only file system", false}}),
         {{"could not remove its autostart entry", "Read-only file system", "remove the file yourself"},
          {"无法移除自动启动项", "Read-only file system", "自行删除"}}},
        {"autostart not used",
         login,
         loginItemFailure({LoginItemError::requiresApproval{}}),
         {{"autostart settings"}, {"自动启动设置"}}},
        {"autostart of a stand-in",
         login,
         {false, unavailableWord, std::string(unavailableWord)},
         {{"autostart settings"}, {"自动启动设置"}}},
        // The server's start, on the paused card.
        {"address_in_use",
         start,
         startFailure({network_server_error::addressInUse{"Address already in use"}}),
         {{"Address already in use", "another port", "Resume"},
          {"Address already in use", "换一个端口", "恢复"}}},
        {"failed_to_create_listener",
         start,
         startFailure({network_server_error::failedToCreateListener{"Too many open files"}}),
         {{"Too many open files", "Resume"}, {"Too many open files", "恢复"}}},
        {"listener_failed",
         start,
         startFailure({network_server_error::listenerFailed{"Network is down"}}),
         {{"Network is down", "Resume"}, {"Network is down", "恢复"}}},
        {"not_running", start, startFailure({network_server_error::notRunning{}}), {{"Resume"}, {"恢复"}}},
        // A restart that did not happen: each word names what happened and what to do instead.
        {"restart not started",
         restart,
         relaunchFailure(RelaunchFailure::notStartedWord, "No such file or directory"),
         {{"could not be started (No such file or directory)", "keeps running", "start it again yourself"},
          {"（No such file or directory）", "继续运行", "自行重新启动"}}},
        {"restart ended early",
         restart,
         relaunchFailure(RelaunchFailure::endedEarlyWord),
         {{"ended before it was up", "start it again yourself"}, {"已退出", "自行重新启动"}}},
        {"restart timed out",
         restart,
         relaunchFailure(RelaunchFailure::timedOutWord),
         {{"not up in time", "start it again yourself"}, {"未能及时启动", "自行重新启动"}}},
        {"restart without the program file",
         restart,
         relaunchFailure(RelaunchFailure::programUnknownWord),
         {{"program file", "start it again yourself"}, {"程序文件", "自行重新启动"}}},
        {"restart already under way",
         restart,
         relaunchFailure(RelaunchFailure::busyWord),
         {{"already restarting", "Wait"}, {"正在重新启动", "等待"}}},
        {"restart of a build that cannot",
         restart,
         relaunchFailure(unavailableWord),
         {{"cannot restart itself", "start it again yourself"}, {"无法自行重新启动", "自行重新启动"}}},
        // A word no table holds is named, never shown in the service's language.
        {"a word of the future",
         pre,
         {false, "some_new_word", "服务的文字", std::string("x")},
         {{"some_new_word", "Try again"}, {"some_new_word", "重试"}}},
    };
}

// The text shown for a failure: not the service's own, whole, in the chosen language only, naming no
// place of another system, and saying what the case says.
void expectShownTrueHere(const std::string& shown, const ServiceActionResult& failure, bool english,
                         const Said& says) {
    EXPECT_NE(shown, failure.error.value_or("")) << shown;
    EXPECT_EQ(shown.find("%1"), std::string::npos) << shown;
    EXPECT_EQ(holdsChinese(shown), !english) << shown;
    for (const auto& place : elsewhere)
        EXPECT_EQ(shown.find(place), std::string::npos) << place << ": " << shown;
    for (const auto& part : english ? says.english : says.chinese)
        EXPECT_NE(shown.find(part), std::string::npos) << part << ": " << shown;
}

TEST(FailureTexts, EveryWordIsShownInTheChosenLanguageTrueHereWithItsRemedy) {
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride chosen(language);
        const bool english = language == AppLanguage::en;
        for (const auto& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (english ? " (English)" : " (Chinese)"));
            ASSERT_FALSE(c.failure.ok);
            const std::string shown = failureText(c.prefix, c.failure);
            const bool other = c.failure.message == "some_new_word";
            // The word's own text, never the fallback, for every word a service gives.
            const std::string key = std::string(c.prefix) + c.failure.message;
            EXPECT_EQ(LocalizationStore::table("en").contains(key), !other) << key;
            EXPECT_EQ(LocalizationStore::table("zh-Hans").contains(key), !other) << key;
            expectShownTrueHere(shown, c.failure, english, c.says);
            // Chinese carries no English sentence: only the system's own reason, put in as it came.
            if (!english) {
                std::string rest = shown;
                if (c.failure.detail && !c.failure.detail->empty())
                    for (size_t at; (at = rest.find(*c.failure.detail)) != std::string::npos;)
                        rest.erase(at, c.failure.detail->size());
                EXPECT_LT(longestLatinRun(rest), 3u) << rest;
            }
        }
        // The restart's own entry point shows the same.
        const auto failure = relaunchFailure(RelaunchFailure::notStartedWord, "Permission denied");
        EXPECT_EQ(relaunchFailureText(failure), failureText(relaunchFailurePrefix, failure));
    }
}

// A camera failure as the bridge hands it to the desk: a phone's word, the activator's reason.
ServiceActionResult camera(const char* reason, std::optional<std::string> detail = std::nullopt) {
    ServiceActionResult failure{false, "failed", std::string("Request dismissed (v4l2loopback:126)"), detail};
    failure.reason = reason;
    return failure;
}

// What the desk starts (the camera on and off, the phone microphone in and out) and the words its
// services fail with: each has its own text, in the chosen language, true here, saying why and what
// to do; the alerts' and the guide's titles name what did not happen.
TEST(FailureTexts, EachDeskActionSaysWhyItFailedInTheChosenLanguage) {
    struct DeskCase {
        const char* name;
        DeskAction action;
        ServiceActionResult failure;
        Said says;
    };
    const DeskCase cases[] = {
        {"password window dismissed",
         DeskAction::cameraOn,
         camera("cancelled"),
         {{"password window was closed", "Tavlin Camera was not added", "Turn the camera on again"},
          {"密码窗口", "没有添加 Tavlin Camera", "重新开启摄像头"}}},
        {"refused",
         DeskAction::cameraOn,
         camera("auth_denied"),
         {{"authorization was refused", "polkit authentication agent"},
          {"未获得管理员授权", "polkit 身份验证代理"}}},
        {"no pkexec",
         DeskAction::cameraOn,
         camera("auth_unavailable"),
         {{"pkexec", "policykit-1", "Install"}, {"pkexec", "policykit-1", "安装"}}},
        {"tool failed", DeskAction::cameraOn, camera("exec_failed"), {{"pkexec true"}, {"pkexec true"}}},
        {"script failed with its status",
         DeskAction::cameraOn,
         camera("script_failed", "3"),
         {{"exit status 3", "v4l2loopback-dkms"}, {"退出状态为 3", "v4l2loopback-dkms"}}},
        {"script failed without one",
         DeskAction::cameraOn,
         camera("script_failed"),
         {{"did not report", "v4l2loopback-dkms"}, {"没有报告完成", "v4l2loopback-dkms"}}},
        {"no control device",
         DeskAction::cameraOn,
         camera("no_control_device"),
         {{"v4l2loopback 0.13 or later"}, {"v4l2loopback 0.13"}}},
        {"the device did not appear",
         DeskAction::cameraOn,
         {false, "device_missing", std::string("text")},
         {{"did not appear", "video group", "restart"}, {"没有出现", "video 组", "重新启动"}}},
        {"after a restart",
         DeskAction::cameraOn,
         {false, "reboot_required", std::string("text")},
         {{"restarted"}, {"重新启动"}}},
        {"not in this build",
         DeskAction::cameraOn,
         {false, "ext_unbundled", std::string("text")},
         {{"release build"}, {"正式发布版"}}},
        {"no activator", DeskAction::cameraOn, camera("unavailable"), {{"cannot add"}, {"无法添加"}}},
        {"busy", DeskAction::cameraOn, {false, "busy", std::nullopt}, {{"Wait"}, {"等待"}}},
        {"held by a video program",
         DeskAction::cameraOff,
         camera("held"),
         {{"video program has the camera open", "Close that program"},
          {"视频程序正在使用摄像头", "关闭该程序"}}},
        {"turn-off dismissed",
         DeskAction::cameraOff,
         camera("cancelled"),
         {{"password window was closed", "not removed"}, {"密码窗口", "没有移除摄像头"}}},
        {"turn-off refused",
         DeskAction::cameraOff,
         camera("auth_denied"),
         {{"authorization was refused"}, {"未获得管理员授权"}}},
        {"turn-off without pkexec",
         DeskAction::cameraOff,
         camera("auth_unavailable"),
         {{"removes its camera", "pkexec"}, {"移除摄像头", "pkexec"}}},
        {"turn-off tool failed",
         DeskAction::cameraOff,
         camera("exec_failed"),
         {{"pkexec true"}, {"pkexec true"}}},
        {"turn-off script failed",
         DeskAction::cameraOff,
         camera("script_failed", "2"),
         {{"exit status 2"}, {"退出状态为 2"}}},
        {"turn-off script without a status",
         DeskAction::cameraOff,
         camera("script_failed"),
         {{"did not report"}, {"没有报告完成"}}},
        {"turn-off without a control device",
         DeskAction::cameraOff,
         camera("no_control_device"),
         {{"will not come back after a restart"}, {"重新启动后 Tavlin Camera 不会再出现"}}},
        {"microphone not carried",
         DeskAction::micInstall,
         {false, "driver_bundle_missing", std::string("内置")},
         {{"release build"}, {"正式发布版"}}},
        {"microphone record not written",
         DeskAction::micInstall,
         {false, "exec_failed", std::string("启用")},
         {{"install record", "written to"}, {"安装记录", "可以写入"}}},
        {"microphone not taken up yet",
         DeskAction::micInstall,
         {false, "driver_reloading", std::nullopt},
         {{"Wait a moment"}, {"稍候"}}},
        {"microphone not taken up",
         DeskAction::micInstall,
         {false, "driver_missing", std::string("t")},
         {{"PulseAudio"}, {"PulseAudio"}}},
        {"microphone of a stand-in",
         DeskAction::micInstall,
         {false, unavailableWord, std::nullopt},
         {{"cannot install"}, {"无法安装"}}},
        {"microphone record not removed",
         DeskAction::micRemove,
         {false, "exec_failed", std::string("移除")},
         {{"could not delete", "written to"}, {"无法删除", "可以写入"}}},
        {"microphone removal of a stand-in",
         DeskAction::micRemove,
         {false, unavailableWord, std::nullopt},
         {{"cannot remove"}, {"无法移除"}}},
    };
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride chosen(language);
        const bool english = language == AppLanguage::en;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (english ? " (English)" : " (Chinese)"));
            const auto prefix = deskActionFailurePrefix(c.action);
            const std::string key = std::string(prefix) + c.failure.shownWord();
            EXPECT_TRUE(LocalizationStore::table("en").contains(key)) << key;
            EXPECT_TRUE(LocalizationStore::table("zh-Hans").contains(key)) << key;
            const std::string shown = failureText(prefix, c.failure);
            expectShownTrueHere(shown, c.failure, english, c.says);
            // The product is 塔林触控板 in Chinese; "Tavlin Camera" is the device's own label.
            if (!english) {
                std::string rest = shown;
                for (size_t at; (at = rest.find("Tavlin Camera")) != std::string::npos;) rest.erase(at, 13);
                EXPECT_EQ(rest.find("Tavlin"), std::string::npos) << shown;
            }
        }
        for (const DeskAction action :
             {DeskAction::cameraOn, DeskAction::cameraOff, DeskAction::micInstall, DeskAction::micRemove}) {
            const std::string title =
                LocalizationStore::shared().localized(deskActionFailureTitleKey(action));
            EXPECT_EQ(holdsChinese(title), !english) << title;
        }
        const std::string guideTitle =
            LocalizationStore::shared().localized("privacy.camera_guide.failed_title");
        EXPECT_NE(guideTitle.find(english ? "Not Turned On" : "未开启"), std::string::npos);
        EXPECT_EQ(LocalizationStore::shared().localized("privacy.camera_guide.close"),
                  english ? "Close" : "关闭");
        // A word of a later version is named, never the service's own text.
        const std::string other =
            failureText(deskActionFailurePrefix(DeskAction::cameraOn), camera("new_word"));
        EXPECT_NE(other.find("new_word"), std::string::npos) << other;
    }
}

// The card's and the settings' texts this work touched, in both tables: English without Chinese,
// nothing of a Mac, the product's own name in each language.
TEST(FailureTexts, TheCardAndSettingsTextsSayWhatIsTrueInBothLanguages) {
    const std::vector<std::string> keys = {
        "onboarding.done.prelogin_title",
        "privacy.section.prelogin",
        "settings.prelogin.title",
        "settings.prelogin.error_title",
        "settings.prelogin.move_to_apps_hint",
        "settings.prelogin.partial_notice",
        "settings.prelogin.partial_notice_restart",
        "settings.relaunch_error.title",
        "settings.relaunch_error.busy",
        "settings.relaunch_error.ended_early",
        "settings.relaunch_error.not_started",
        "settings.relaunch_error.program_unknown",
        "settings.relaunch_error.timed_out",
        "settings.relaunch_error.unavailable",
        "settings.login_error.title",
        "settings.login_error.autostart_write_failed",
        "settings.login_error.autostart_remove_failed",
        "settings.updates.auto.desc",
        "common.failure.other",
        "onboarding.done.full_auth_hint",
        "panel.tile.cam_approval",
        "privacy.perm.screen.session_needed",
    };
    for (const auto& key : keys) {
        const std::string en = LocalizationStore::table("en").at(key);
        const std::string zh = LocalizationStore::table("zh-Hans").at(key);
        EXPECT_FALSE(holdsChinese(en)) << key << ": " << en;
        EXPECT_TRUE(holdsChinese(zh)) << key << ": " << zh;
        for (const auto& place : elsewhere) {
            EXPECT_EQ(en.find(place), std::string::npos) << key << ": " << place;
            EXPECT_EQ(zh.find(place), std::string::npos) << key << ": " << place;
        }
        // The product is 塔林触控板 in Chinese.
        EXPECT_EQ(zh.find("Tavlin"), std::string::npos) << key << ": " << zh;
    }
    EXPECT_NE(LocalizationStore::table("zh-Hans").at("settings.updates.auto.desc").find("塔林触控板"),
              std::string::npos);
    EXPECT_EQ(LocalizationStore::table("en").at("settings.prelogin.move_to_apps_hint").find("while it runs"),
              std::string::npos);
    EXPECT_EQ(
        LocalizationStore::table("en").at("settings.prelogin.error.site_setup_script").find("computer's own"),
        std::string::npos);
    EXPECT_EQ(LocalizationStore::table("en").at("settings.prelogin.partial_notice_restart").find("on again"),
              std::string::npos);
}

// Texts that speak of one thing say the same of it, in each language and across both.
TEST(FailureTexts, TextsOfOneThingAgreeAndSayWhatIsTrue) {
    const auto& en = LocalizationStore::table("en");
    const auto& zh = LocalizationStore::table("zh-Hans");
    // The camera waiting at the administrator's password window: the panel's narrow row says the same
    // short thing in both languages, the Privacy page and the onboarding the longer one in both.
    EXPECT_EQ(en.at("panel.tile.cam_approval"), "Needs authorization");
    EXPECT_EQ(zh.at("panel.tile.cam_approval"), "需要授权");
    for (const char* key : {"privacy.perm.camera.approval", "onboarding.done.cam_waiting"}) {
        EXPECT_EQ(en.at(key), "Waiting for authorization") << key;
        EXPECT_EQ(zh.at(key), "等待授权") << key;
    }
    // One English spelling, one Chinese word for a click.
    for (const auto& [key, text] : en) {
        EXPECT_EQ(text.find("authoris"), std::string::npos) << key << ": " << text;
        EXPECT_EQ(text.find("Authoris"), std::string::npos) << key << ": " << text;
    }
    for (const auto& [key, text] : zh) EXPECT_EQ(text.find("点按"), std::string::npos) << key << ": " << text;
    EXPECT_NE(zh.at("connect.paused.error.not_running").find("点击“恢复”"), std::string::npos);

    // Reading the screen needs the X11 session, not XTest (which only input needs).
    for (const auto* table : {&en, &zh}) {
        const std::string& screen = table->at("privacy.perm.screen.session_needed");
        EXPECT_NE(screen.find("X11"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("XTest"), std::string::npos) << screen;
        EXPECT_NE(table->at("privacy.perm.session_needed").find("XTest"), std::string::npos);
    }

    // Input is encrypted and a paired phone signs its requests; pairing, ping and status are not
    // signed, so no text says every request is.
    EXPECT_NE(en.at("connect.hint.encrypted").find("encrypted"), std::string::npos);
    EXPECT_NE(en.at("connect.hint.encrypted").find("a paired phone signs its requests"), std::string::npos);
    EXPECT_EQ(en.at("connect.hint.encrypted").find("every request"), std::string::npos);
    EXPECT_NE(zh.at("connect.hint.encrypted").find("加密"), std::string::npos);
    EXPECT_NE(zh.at("connect.hint.encrypted").find("已配对的手机"), std::string::npos);
    EXPECT_EQ(zh.at("connect.hint.encrypted").find("每个请求"), std::string::npos);

    // The switches of the done step live on the Privacy and Settings pages: the hint names both by the
    // titles the sidebar gives them.
    for (const auto* table : {&en, &zh}) {
        const std::string& hint = table->at("onboarding.done.full_auth_hint");
        EXPECT_NE(hint.find(table->at("nav.privacy")), std::string::npos) << hint;
        EXPECT_NE(hint.find(table->at("nav.settings")), std::string::npos) << hint;
    }
}

}  // namespace
}  // namespace tavlin
