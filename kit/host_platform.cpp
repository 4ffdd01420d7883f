#include "kit/host_platform.h"

#include <algorithm>
#include <utility>

#include "base/strings.h"

namespace tavlin {

std::optional<HostPlatform> parseLenientHostPlatform(const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    const std::string word = asciiLowercased(trimmedText(*text));
    if (word == "win" || word == "windows" || word == "win32" || word == "win64" || word == "pc") {
        return HostPlatform::windows;
    }
    if (word == "mac" || word == "macos" || word == "osx" || word == "darwin") return HostPlatform::macOS;
    return std::nullopt;
}

namespace {

constexpr std::array<HostPlatformInfo, 2> platformInfo = {{
    {"mac", "Mac", "Mac", "laptopcomputer", "⌘", "Mac", "Mac", "Mac", "Mac", "Mission Control", "调度中心",
     "Switch Space", "切换桌面"},
    {"win", "Win", "Windows", "pc", "Ctrl", "Windows PC", "Windows 电脑", "Windows", "Windows",
     "Task View (Win+Tab)", "任务视图 (Win+Tab)", "Switch Desktop", "切换虚拟桌面"},
}};

}  // namespace

const HostPlatformInfo& info(HostPlatform p) {
    return platformInfo[caseIndex(p)];
}

std::string translateKeyToken(std::string_view token) {
    const std::string lower = asciiLowercased(token);
    if (lower == "cmd" || lower == "command" || lower == "meta") return "ctrl";
    if (lower == "opt" || lower == "option") return "alt";
    if (lower == "forwarddelete" || lower == "del") return "delete";
    return std::string(token);
}

namespace {

// Whole combinations a Windows host answers differently from a token-by-token translation.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> windowsComboTable = {{
    {"cmd+space", "win+s"},
    {"cmd+shift+z", "ctrl+y"},
    {"shift+cmd+z", "ctrl+y"},
    {"cmd+q", "alt+f4"},
    {"cmd+h", "win+down"},
    {"cmd+m", "cmd+m"},
    {"opt+cmd+h", "win+home"},
    {"cmd+opt+h", "win+home"},
    {"cmd+ctrl+f", "f11"},
    {"ctrl+cmd+f", "f11"},
    {"ctrl+cmd+d", ""},
    {"cmd+ctrl+d", ""},
    {"cmd+[", "alt+left"},
    {"cmd+]", "alt+right"},
    {"cmd+backspace", "delete"},
    {"forwarddelete", "delete"},
    {"del", "delete"},
    {"backspace", "backspace"},
    {"delete", "delete"},
    {"cmd+tab", "alt+tab"},
    {"cmd+`", "alt+esc"},
    {"cmd+shift+`", "alt+shift+esc"},
    {"shift+cmd+`", "alt+shift+esc"},
    {"cmd+left", "home"},
    {"cmd+right", "end"},
    {"+", "+"},
    {"++", "+"},
}};

}  // namespace

std::string translateKeyCombo(HostPlatform p, std::string_view combo) {
    if (isMac(p)) return std::string(combo);
    std::string_view text = trimmedText(combo);
    if (text.empty()) return {};
    const std::string lower = asciiLowercased(text);
    for (const auto& [input, result] : windowsComboTable) {
        if (input == lower) return std::string(result);
    }
    const bool plusKey = text.size() >= 2 && text.substr(text.size() - 2) == "++";
    if (plusKey) text.remove_suffix(2);
    std::string joined;
    bool any = false;
    while (!text.empty()) {
        const std::size_t plus = text.find('+');
        const std::string_view piece = text.substr(0, plus);
        if (!piece.empty()) {
            if (any) joined += '+';
            joined += translateKeyToken(piece);
            any = true;
        }
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    if (!plusKey) return joined;
    return any ? joined + "++" : "+";
}

const std::vector<std::string>& HostCapability::macOSDefaults() {
    static const std::vector<std::string> names = {
        std::string(trackpad),   std::string(keyboard),   std::string(windows),    std::string(screenshot),
        std::string(clipboard),  std::string(upload),     std::string(media),      std::string(macFiles),
        std::string(macPhotos),  std::string(speaker),    std::string(mic),        std::string(camera),
        std::string(mixer),      std::string(brightness), std::string(eyedropper), std::string(shield),
        std::string(windowPeek), std::string(presenter),  std::string(prelogin),   std::string(sensory),
        std::string(autoUpdate),
    };
    return names;
}

const std::vector<std::string>& HostCapability::windowsDefaults() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& name : macOSDefaults()) {
            if (name != mic && name != camera && name != prelogin && name != sensory) out.push_back(name);
        }
        return out;
    }();
    return names;
}

const std::vector<std::string>& HostCapability::defaults(HostPlatform platform) {
    return isWindows(platform) ? windowsDefaults() : macOSDefaults();
}

}  // namespace tavlin
