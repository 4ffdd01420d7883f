#include "TavlinMac/ui/localization_store.h"

#include <cstdlib>
#include <map>
#include <string_view>

#include "kit/track_config.h"

namespace tavlin {

namespace {

struct Texts {
    const char* en;
    const char* zh;
};

const std::map<std::string_view, Texts>& table() {
    static const std::map<std::string_view, Texts> texts = {
        {"menu.open_window", {"Open Window", "打开窗口"}},
        {"menu.pause_service", {"Pause Service", "暂停服务"}},
        {"menu.resume_service", {"Resume Service", "恢复服务"}},
        {"menu.quit", {"Quit", "退出"}},
        {"menu.tooltip.cam_active", {"Camera in use by your phone", "手机正在使用摄像头"}},
        {"menu.tooltip.mic_active", {"Microphone in use by your phone", "手机正在使用麦克风"}},
        {"menu.tooltip.screenshot_recent", {"Your phone just took a screenshot", "手机刚刚截取了屏幕"}},
        {"menu.tooltip.file_recent", {"Your phone just browsed files", "手机刚刚浏览了文件"}},
        {"menu.tooltip.upload_recent", {"Your phone just sent a file", "手机刚刚发送了文件"}},
        {"menu.tooltip.permission_needed", {"Permission needed", "需要授权"}},
        {"menu.tooltip.paused", {"Service paused", "服务已暂停"}},
        {"menu.tooltip.ready", {"Ready to connect", "等待连接"}},
        {"menu.tooltip.connected_format", {"Connected to %@", "已连接 %@"}},
        {"panel.open_window", {"Open Tavlin", "打开主窗口"}},
        {"panel.permission", {"Grant Permission…", "授予权限…"}},
        {"panel.quit", {"Quit", "退出"}},
        {"onboarding.title", {"Welcome", "欢迎"}},
        {"onboarding.continue", {"Continue", "继续"}},
        {"tab.connect", {"Connect", "连接"}},
        {"tab.devices", {"Devices", "设备"}},
        {"tab.privacy", {"Privacy", "隐私"}},
        {"tab.settings", {"Settings", "设置"}},
        {"devices.empty", {"No paired devices", "没有已配对的设备"}},
        {"devices.online", {"online", "在线"}},
        {"devices.offline", {"offline", "离线"}},
        {"privacy.trusted", {"Input control is allowed.", "已允许控制输入。"}},
        {"privacy.not_trusted", {"Input control is not allowed yet.", "尚未允许控制输入。"}},
    };
    return texts;
}

bool localeAsksForChinese() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string_view(value).substr(0, 2) == "zh";
    }
    return false;
}

}  // namespace

LocalizationStore& LocalizationStore::shared() {
    static LocalizationStore store;
    return store;
}

AppLanguage LocalizationStore::resolvedLanguage() const {
    if (language_() != AppLanguage::system) return language_();
    return localeAsksForChinese() ? AppLanguage::zhHans : AppLanguage::en;
}

std::string LocalizationStore::localized(const std::string& key) const {
    const bool zh = resolvedLanguage() == AppLanguage::zhHans;
    if (key == "app.name") {
        const auto track = TLTrackConfig::current();
        return zh ? track.displayNameZh : track.displayNameEn;
    }
    auto it = table().find(key);
    if (it == table().end()) return key;
    return zh ? it->second.zh : it->second.en;
}

std::string LocalizationStore::staticFormat(const std::string& key,
                                            const std::vector<std::string>& arguments) const {
    const std::string format = localized(key);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%@") == 0) {
            if (next < arguments.size()) out += arguments[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace tavlin
