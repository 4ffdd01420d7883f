#include "TavlinMac/system_controls/platform_system_audio_power_service.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "base/strings.h"
#include "platform/posix/posix_power.h"

namespace tavlin {

namespace {

constexpr const char* invalidLevelError = "无效的音量参数";
constexpr const char* noOutputDeviceError = "找不到默认音频输出设备";
constexpr const char* levelUnsupportedError = "当前输出设备不支持音量调节";
constexpr const char* muteUnsupportedError = "当前输出设备不支持静音控制";

// One key press moves the volume by a sixteenth, as the system's own volume keys do.
constexpr double keySteps = 16;

// Key presses for a change of `distance`: at least one, at most `most`, `unknown` when it is no number.
int pressesFor(double distance, int most, int unknown) {
    const double presses = std::round(std::fabs(distance) * keySteps);
    if (!std::isfinite(presses)) return unknown;
    return static_cast<int>(std::clamp(presses, 1.0, double(most)));
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A helper with an identifier of its own that belongs to the target's browser family.
bool isBrowserHelper(const std::string& helper, const std::string& target) {
    if (helper == target || helper.starts_with(target + ".")) return true;
    if ((target.starts_with("com.apple.safari") || target == "com.kagi.kagimacos" ||
         contains(target, "orion")) &&
        helper.starts_with("com.apple.webkit."))
        return true;
    if (target.starts_with("com.google.chrome") && helper.starts_with("com.google.chrome.")) return true;
    if (target.starts_with("com.microsoft.edgemac") && helper.starts_with("com.microsoft.edgemac."))
        return true;
    if (target == "company.thebrowser.browser" && helper.starts_with("company.thebrowser.")) return true;
    const bool geckoTarget = target.starts_with("org.mozilla.firefox") || contains(target, "zen-browser") ||
                             contains(target, "floorp") || contains(target, "librewolf") ||
                             contains(target, "waterfox");
    return geckoTarget && (helper.starts_with("org.mozilla.") || contains(helper, "plugin-container"));
}

}  // namespace

PlatformSystemAudioPowerService::PlatformSystemAudioPowerService(std::shared_ptr<Power> power)
    : PlatformSystemAudioPowerService(Dependencies{.power = std::move(power)}) {}

PlatformSystemAudioPowerService::PlatformSystemAudioPowerService(Dependencies dependencies)
    : deps_(std::move(dependencies)) {
    if (!deps_.power) deps_.power = std::make_shared<PosixPower>();
    if (!deps_.processInfo) deps_.processInfo = platform::processInfo;
}

std::string PlatformSystemAudioPowerService::computerName() {
    return deps_.power->computerName();
}

SystemVolumeState PlatformSystemAudioPowerService::stateOf(const std::optional<AudioOutput>& output) const {
    if (!output) return {};
    SystemVolumeState state;
    state.isMuted = output->muted.value_or(false);
    if (!output->volume || !std::isfinite(*output->volume)) return state;
    state.scalarVolume = std::clamp(*output->volume, 0.0, 1.0);
    state.volume = static_cast<int>(std::lround(state.scalarVolume * 100));
    return state;
}

SystemVolumeState PlatformSystemAudioPowerService::volumeState() {
    return stateOf(deps_.audio ? deps_.audio->defaultOutput() : std::nullopt);
}

auto PlatformSystemAudioPowerService::defaultOutputDevice() -> std::optional<AudioDeviceID> {
    if (!deps_.audio) return std::nullopt;
    const auto output = deps_.audio->defaultOutput();
    if (!output) return std::nullopt;
    return output->id;
}

bool PlatformSystemAudioPowerService::setMute(AudioDeviceID device, bool muted) {
    return deps_.audio && deps_.audio->setOutputMute(device, muted);
}

bool PlatformSystemAudioPowerService::setVolumeScalar(AudioDeviceID device, double value) {
    return deps_.audio && deps_.audio->setOutputVolume(device, std::clamp(value, 0.0, 1.0));
}

bool PlatformSystemAudioPowerService::postMediaKey(int key, int count) {
    if (!deps_.poster || !deps_.poster->available()) return false;
    const int presses = std::clamp(count, 1, 16);
    for (int i = 0; i < presses; ++i) {
        for (const int64_t state : {0x0A00, 0x0B00}) {
            SystemDefinedEvent event;
            event.subtype = 8;
            event.modifierFlags = static_cast<uint64_t>(state);
            event.data1 = (int64_t(key) << 16) | state;
            event.data2 = -1;
            event.tap = EventTap::hid;
            deps_.poster->post(event);
        }
    }
    return true;
}

SystemVolumeResult PlatformSystemAudioPowerService::setVolume(std::optional<double> level,
                                                              std::optional<bool> mute, bool unmuteOnLevel) {
    if (level && !std::isfinite(*level)) return {volumeState(), invalidLevelError};
    const auto output = deps_.audio ? deps_.audio->defaultOutput() : std::nullopt;
    const SystemVolumeState before = stateOf(output);
    std::optional<std::string> error;

    // The mute key toggles, so it is pressed only when the state has to change.
    if (mute && !(output && setMute(output->id, *mute)) && *mute != before.isMuted) {
        if (!postMediaKey(mediaKeyMute, 1)) error = muteUnsupportedError;
    }

    if (level) {
        const double wanted = std::clamp(*level, 0.0, 1.0);
        const bool written = output && setVolumeScalar(output->id, wanted);
        if (written) {
            if (!mute && unmuteOnLevel && wanted > 0) setMute(output->id, false);
        } else {
            // Keys step from the level as read; an unknown level counts as the middle.
            const bool known = before.volume != -1;
            const double distance = known ? wanted - before.scalarVolume : wanted - 0.5;
            if (!known || std::fabs(distance) >= 0.005) {
                const int key = distance > 0 ? mediaKeyVolumeUp : mediaKeyVolumeDown;
                if (!postMediaKey(key, pressesFor(distance, 16, 1)))
                    error = output ? levelUnsupportedError : noOutputDeviceError;
            }
        }
    }

    if (!level && !mute && !output) return {SystemVolumeState{}, noOutputDeviceError};
    return {volumeState(), error};
}

SystemVolumeResult PlatformSystemAudioPowerService::adjustVolume(double delta) {
    const auto output = deps_.audio ? deps_.audio->defaultOutput() : std::nullopt;
    const SystemVolumeState before = stateOf(output);
    if (delta == 0 || !std::isfinite(delta)) return {before, std::nullopt};

    const double level = std::clamp(before.scalarVolume + delta, 0.0, 1.0);
    const bool written = output && before.volume != -1 && setVolumeScalar(output->id, level);
    if (!written) {
        // A large step through keys is capped, so that one request never jumps by more than a quarter.
        const int key = delta > 0 ? mediaKeyVolumeUp : mediaKeyVolumeDown;
        if (!postMediaKey(key, pressesFor(delta, 4, 4))) return {volumeState(), levelUnsupportedError};
        return {volumeState(), std::nullopt};
    }
    if (delta > 0 && level > 0) setMute(output->id, false);
    return {volumeState(), std::nullopt};
}

SystemVolumeResult PlatformSystemAudioPowerService::toggleMute() {
    const auto output = deps_.audio ? deps_.audio->defaultOutput() : std::nullopt;
    const bool wanted = !stateOf(output).isMuted;
    std::optional<std::string> error;
    if (!(output && setMute(output->id, wanted)) && !postMediaKey(mediaKeyMute, 1))
        error = muteUnsupportedError;
    return {volumeState(), error};
}

bool PlatformSystemAudioPowerService::isOutputRunningSomewhere() {
    if (!deps_.audio) return false;
    const auto output = deps_.audio->defaultOutput();
    return output && output->running;
}

std::string PlatformSystemAudioPowerService::lowerIdentifier(int32_t pid) const {
    return deps_.applicationIdentifier ? asciiLowercased(deps_.applicationIdentifier(pid)) : std::string();
}

bool PlatformSystemAudioPowerService::isPlayingAudio(int32_t pid) {
    if (pid < 1 || !deps_.audio) return false;
    const auto streams = deps_.audio->playbackStreams();
    if (!streams || streams->empty()) return isOutputRunningSomewhere();
    const std::string target = lowerIdentifier(pid);
    for (const AudioPlaybackStream& stream : *streams) {
        if (!stream.playing || stream.pid <= 0) continue;
        if (stream.pid == pid) return true;
        std::string helper = asciiLowercased(stream.applicationID);
        if (helper.empty()) helper = lowerIdentifier(stream.pid);
        if (isHelperProcess(stream.pid, helper, pid, target, deps_.processInfo)) return true;
    }
    return false;
}

bool PlatformSystemAudioPowerService::isHelperProcess(
    int32_t helperPid, const std::string& helperID, int32_t targetPid, const std::string& targetID,
    const std::function<std::optional<platform::ProcessInfo>(int32_t)>& processInfo) {
    if (helperPid == targetPid) return true;
    std::string helperName;
    int32_t current = helperPid;
    for (int lookup = 0; lookup < 3 && processInfo; ++lookup) {
        const auto info = processInfo(current);
        if (!info) break;
        if (lookup == 0) helperName = asciiLowercased(info->name);
        if (info->parentPid == targetPid) return true;
        if (info->parentPid < 2 || info->parentPid == current) break;
        current = info->parentPid;
    }
    if (targetID.empty()) return false;
    if (!helperID.empty() && isBrowserHelper(helperID, targetID)) return true;
    return (targetID.starts_with("org.mozilla.firefox") || contains(targetID, "zen-browser")) &&
           contains(helperName, "plugin-container");
}

PowerActionOutcome PlatformSystemAudioPowerService::perform(PowerAction action) {
    const PowerActionResult result =
        action == PowerAction::lock ? deps_.power->lockScreen() : deps_.power->sleep();
    if (result.ok) return {true, std::nullopt};
    return {false, result.error.value_or("the system did not take the request")};
}

MainDisplayResult PlatformSystemAudioPowerService::setMainDisplay(uint32_t displayID) {
    std::vector<DisplayInfo> displays =
        deps_.displays ? deps_.displays->activeDisplays() : std::vector<DisplayInfo>{};
    const std::string id = std::to_string(displayID);
    const auto chosen = std::find_if(displays.begin(), displays.end(),
                                     [&](const DisplayInfo& d) { return d.id == displayID; });
    if (chosen == displays.end()) return {false, displays, "未找到指定的显示器 (id=" + id + ")"};
    if (chosen->isMain) return {true, displays, std::nullopt};
    auto configuration = deps_.displays->beginConfiguration();
    // The arrangement is XRandR's: without the X display or its extension nothing can be moved.
    if (!configuration) return {false, displays, "无法更改显示器排列：X11 显示不可用或不支持 XRandR"};

    const Rect old = chosen->bounds;
    const double oldX = std::round(old.x), oldY = std::round(old.y);
    // Displays showing the same picture share their top left; they are laid side by side instead.
    const bool mirrored = std::any_of(displays.begin(), displays.end(), [&](const DisplayInfo& d) {
        return d.id != displayID && std::round(d.bounds.x) == oldX && std::round(d.bounds.y) == oldY;
    });

    if (const int code = configuration->configureOrigin(displayID, {0, 0}); code != 0)
        return {false, displays, "设置主屏原点失败 (code=" + std::to_string(code) + ")"};
    double placedWidth = std::round(old.width);
    for (const DisplayInfo& d : displays) {
        if (d.id == displayID) continue;
        Point origin;
        if (mirrored && std::round(d.bounds.x) == oldX && std::round(d.bounds.y) == oldY) {
            origin = {placedWidth, 0};
            placedWidth += std::round(d.bounds.width);
        } else {
            origin = {std::round(d.bounds.x - old.x), std::round(d.bounds.y - old.y)};
        }
        if (const int code = configuration->configureOrigin(d.id, origin); code != 0)
            return {false, displays,
                    "调整副屏原点失败 (id=" + std::to_string(d.id) + ", code=" + std::to_string(code) + ")"};
    }
    if (const int code = configuration->commit(); code != 0)
        return {false, displays, "提交显示器配置失败 (code=" + std::to_string(code) + ")"};
    return {true, deps_.displays->activeDisplays(), std::nullopt};
}

}  // namespace tavlin
