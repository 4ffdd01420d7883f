#include "TavlinMac/media_control/media_scene.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "TavlinMac/media_control/media_text.h"
#include "TavlinMac/media_control/timeline_search.h"
#include "TavlinMac/probes/cursor_surface_classifier.h"
#include "TavlinMac/probes/selection_probe.h"
#include "base/strings.h"

namespace tavlin {

namespace {

std::string trimmedLower(const std::string& text) {
    return lowercased(trimmedText(text));
}

constexpr MediaSceneStatus playerScene{true, true, -1.0f};

}  // namespace

MediaSceneStatus emptyMediaScene() {
    return {false, false, -1.0f};
}

bool isMediaPlayerApp(const std::string& bundleID, const std::string& name) {
    const std::string id = trimmedLower(bundleID);
    const std::string n = trimmedLower(name);
    static constexpr std::string_view exact[] = {
        "com.apple.quicktimeplayerx", "com.apple.tv", "com.apple.music", "com.apple.podcasts",
        "com.apple.pipagent", "com.colliderli.iina", "org.videolan.vlc", "io.mpv", "com.spotify.client",
        "com.netease.163music", "com.tencent.qqmusicmac", "com.firecore.infuse", "com.stremio.stremio-shell",
        "org.xbmc.kodi",
        // The players of a Linux desktop, as its desktop files name them.
        "vlc", "mpv", "io.mpv.mpv", "org.gnome.totem", "org.gnome.showtime",
        "io.github.celluloid_player.celluloid", "org.kde.haruna", "org.kde.dragonplayer", "smplayer", "kodi",
        "tv.kodi.kodi", "parole", "org.xfce.parole", "spotify", "rhythmbox", "org.gnome.rhythmbox3",
        "org.gnome.music", "org.gnome.lollypop", "org.kde.elisa", "audacious",
        "org.strawberrymusicplayer.strawberry", "io.bassi.amberol", "org.gnome.podcasts",
        "com.stremio.stremio"};
    if (isOneOf(id, exact)) return true;
    if (startsWithAny(id, {"com.movist.",        "com.eltima.elmedia",   "com.firecore.infuse",
                           "com.okaapps.vidhub", "com.bilibili.",        "tv.danmaku.",
                           "com.iqiyi.",         "com.tencent.tenvideo", "com.youku.",
                           "com.hunantv.",       "com.bytedance.douyin", "com.netflix.",
                           "com.disney.",        "com.amazon.aiv",       "tv.plex.",
                           "org.jellyfin.",      "com.jellyfin.",        "com.emby.",
                           "com.netease.filmly", "com.omniplayer.",      "com.senplayer.",
                           "com.mplayerx",       "com.sodaplayer."})) {
        return true;
    }
    if (containsAny(id, {"xcode", "playground", "simulator"})) return false;
    if (containsAny(
            n, {"iina",       "vlc",         "mpv",        "quicktime", "infuse",    "movist",   "elmedia",
                "vidhub",     "prismcinema", "omniplayer", "senplayer", "potplayer", "plex",     "jellyfin",
                "emby",       "kodi",        "stremio",    "spotify",   "podcasts",  "播客",     "apple tv",
                "电视",       "爱奇艺",      "腾讯视频",   "优酷",      "芒果tv",    "哔哩哔哩", "bilibili",
                "网易爆米花", "爆米花",      "影音",       "影院",      "播放器"})) {
        return true;
    }
    return n == "tv" || n == "music" || n == "音乐" || n == "cinema";
}

bool titleLooksLikeVideo(const std::string& title) {
    const std::string t = trimmedLower(title);
    if (t.empty()) return false;
    if (containsAny(
            t, {"youtube",  "bilibili", "哔哩哔哩", "netflix",     "disney+",  "prime video", "apple tv",
                "hbo",      "max |",    "hulu",     "twitch",      "vimeo",    "dailymotion", "crunchyroll",
                "plex",     "emby",     "jellyfin", "tiktok",      "douyin",   "抖音",        "爱奇艺",
                "iqiyi",    "腾讯视频", "优酷",     "youku",       "芒果tv",   "mgtv",        "西瓜视频",
                "搜狐视频", "咪咕视频", "acfun",    "韩剧tv",      "人人视频", "在线观看",    "高清完整版",
                "正片",     "番剧",     "cinema",   "video player"})) {
        return true;
    }
    return hasEpisodeTag(t) || hasSeasonEpisodeTag(t);
}

MediaSceneDetector::MediaSceneDetector(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.clock) deps_.clock = Clock::system();
}

MediaSceneStatus MediaSceneDetector::mediaSceneStatus(const std::optional<FrontAppSnapshot>& snapshot,
                                                      bool forceRefresh) {
    const double mono = deps_.clock->monotonic();
    const uint64_t now = mono > 0 ? static_cast<uint64_t>(mono * 1e9) : 0;
    FrontAppSnapshot subject;
    if (snapshot && snapshot->pid > 0) {
        subject = *snapshot;
    } else {
        const std::optional<RunningApplication> front =
            deps_.workspace ? deps_.workspace->frontmostApplication() : std::nullopt;
        if (!front) return emptyMediaScene();
        subject = {front->identifier, front->name, front->pid, ""};
    }
    if (subject.pid == deps_.ownPID) return emptyMediaScene();
    if (!forceRefresh) {
        const std::optional<MediaSceneStatus> cached =
            mediaSceneCacheLock_.withLock([&](const MediaSceneCache& c) -> std::optional<MediaSceneStatus> {
                const uint64_t t = c.timestampNs;
                if (c.pid == subject.pid && c.title == subject.windowTitle && t >= 1 && t <= now &&
                    now - t <= 649'999'999) {
                    return c.status;
                }
                return std::nullopt;
            });
        if (cached) return *cached;
    }
    const MediaSceneStatus status =
        computeMediaScene(subject.pid, subject.bundleID, subject.name, subject.windowTitle);
    mediaSceneCacheLock_.withLock([&](MediaSceneCache& c) {
        c = {subject.pid, subject.windowTitle, now, status};
    });
    return status;
}

MediaSceneStatus MediaSceneDetector::timelineRule(const MediaWindow& window, int budget) {
    const std::optional<TimelineTarget> target =
        findTimeline(*deps_.accessibility, window.window, budget, window.frame);
    if (!target) return emptyMediaScene();
    if (!target->progress) return {true, false, -1.0f};
    return {true, true, static_cast<float>(*target->progress)};
}

MediaSceneStatus MediaSceneDetector::computeMediaScene(int32_t pid, const std::string& bundleID,
                                                       const std::string& name, const std::string& title) {
    if (isMediaPlayerApp(bundleID, name)) return playerScene;
    const std::string id = lowercased(bundleID);
    const std::string t = lowercased(title);
    if (cursor_surface::isBrowserBundleID(id) || containsAny(id, {"browser", "orion", "chromium"})) {
        if (titleLooksLikeVideo(title)) return playerScene;
        const bool audio = deps_.isAudioPlaying && deps_.isAudioPlaying(pid);
        if (!isTrusted()) return emptyMediaScene();
        const std::optional<MediaWindow> window = mediaWindow(pid);
        if (!window) return emptyMediaScene();
        std::optional<bool> fullScreen;
        if (auto v = deps_.accessibility->attribute(window->window, "AXFullScreen")) {
            if (const bool* b = std::get_if<bool>(&*v)) fullScreen = *b;
            if (const double* d = std::get_if<double>(&*v)) fullScreen = *d != 0;
        }
        const bool full = fullScreen.value_or(false);
        if (full && audio) return playerScene;
        if (!full && !audio) return emptyMediaScene();
        return timelineRule(*window, 180);
    }
    if (id == "com.apple.photos" || containsAny(id, {"quicklook"}) || containsAny(t, {"视频", "video"}) ||
        t.ends_with(".mp4") || t.ends_with(".mkv") || t.ends_with(".mov")) {
        if (!isTrusted()) return emptyMediaScene();
        const std::optional<MediaWindow> window = mediaWindow(pid);
        if (!window) return emptyMediaScene();
        return timelineRule(*window, 160);
    }
    return emptyMediaScene();
}

std::optional<MediaWindow> MediaSceneDetector::mediaWindow(int32_t pid) {
    if (pid <= 0 || pid == deps_.ownPID || !deps_.accessibility) return std::nullopt;
    Accessibility& ax = *deps_.accessibility;
    const std::optional<AccessibilityElement> app = ax.applicationElement(pid);
    if (!app) return std::nullopt;
    ax.setMessagingTimeout(*app, 0.35);
    std::optional<AccessibilityElement> window = ax.elementAttribute(*app, "AXFocusedWindow");
    if (!window || window->id == 0) window = ax.elementAttribute(*app, "AXMainWindow");
    if (!window || window->id == 0) return std::nullopt;
    ax.setMessagingTimeout(*window, 0.12);
    const std::optional<Rect> frame = SelectionProbe::axFrame(ax, *window);
    if (!frame || frame->width < 40 || frame->height < 40) return std::nullopt;
    if (frame->width > 120 && frame->height > 100) return MediaWindow{*window, *frame};
    return std::nullopt;
}

}  // namespace tavlin
