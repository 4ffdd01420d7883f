#include "TavlinMac/injection/app_compatibility_engine.h"

#include <algorithm>
#include <initializer_list>

#include "base/strings.h"

namespace tavlin {

namespace {

using Nav = HorizontalNavPolicy;

Nav shortcuts(std::string back, std::string forward) {
    return {Nav::menuDiscoveredOrShortcut{std::move(back), std::move(forward)}};
}

AppBehaviorProfile make(MacToolkitFamily family, ScrollBehaviorPolicy scroll, ZoomBehaviorPolicy zoom,
                        Nav nav, NewlineBehavior newline) {
    return {family, scroll, zoom, std::move(nav), newline, false, false, false};
}

constexpr auto nP = ScrollBehaviorPolicy::nativePhased2D;
constexpr auto wP = ScrollBehaviorPolicy::webProtected;
constexpr auto dL = ScrollBehaviorPolicy::discreteLineWheel;
constexpr auto menu = ZoomBehaviorPolicy::menuDiscoveredOrCmdPlus;
constexpr auto ctrlL = ZoomBehaviorPolicy::ctrlLineWheelSafe;
constexpr auto plain = NewlineBehavior::plainReturn;
constexpr auto option = NewlineBehavior::optionReturn;
constexpr auto shift = NewlineBehavior::shiftReturn;
const Nav slides{Nav::presentationSlides{}};
const Nav arrows{Nav::arrowKeys{}};
const Nav disabled{Nav::disabled{}};

using F = MacToolkitFamily;

}  // namespace

std::string AppCompatibilityEngine::normalized(std::string_view text) {
    // Every word list is ASCII or caseless script, so ASCII lower-casing decides every comparison the
    // way full lower-casing would.
    return asciiLowercased(trimmedText(text));
}

bool AppCompatibilityEngine::systemScrollZoomEnabled(const UserDefaults* universalAccess) {
    return universalAccess && universalAccess->boolean("closeViewScrollWheelToggle").value_or(false);
}

bool AppCompatibilityEngine::isWPSImageViewer(std::string_view b, std::string_view n, std::string_view t) {
    if (containsAny(b, {"photopreviewer", "wpsphoto", "kximage"})) return true;
    if (containsAny(n, {"photopreviewer", "wps图片", "wps 图片"})) return true;
    if (!containsAny(b, {"wps"}) && !containsAny(n, {"wps"})) return false;
    return containsAny(t, {"wps图片", "图片预览", "photopreviewer"});
}

bool AppCompatibilityEngine::titleSuggestsPresentation(std::string_view t) {
    return containsAny(t, {".pptx", ".ppt", ".dps", ".dpt", ".potx", ".pot", ".ppsx", ".pps", ".key", "演示",
                           "幻灯片", "幻燈片", "slideshow", "slide show", "presentation"});
}

bool AppCompatibilityEngine::titleSuggestsSpreadsheet(std::string_view t) {
    return containsAny(t, {".xlsx", ".xls", ".xlsm", ".xlsb", ".et", ".ett", ".csv", ".tsv", ".numbers",
                           ".ods", "表格", "工作簿", "spreadsheet"});
}

bool AppCompatibilityEngine::titleSuggestsImageViewer(std::string_view t) {
    return containsAny(t, {"图片", "预览", "圖片", "預覽", "photo", "image", "viewer", "preview"});
}

bool AppCompatibilityEngine::isTerminalApp(std::string_view b, std::string_view n) {
    return isOneOf(b, {"com.apple.terminal", "com.googlecode.iterm2", "com.mitchellh.ghostty",
                       "org.alacritty", "io.alacritty", "net.kovidgoyal.kitty", "com.github.wez.wezterm",
                       "co.zeit.hyper", "org.tabby", "com.raphaelamorim.rio", "dev.commandline.waveterm",
                       // The same kind of program as the desktop files of a Linux session name it.
                       "org.gnome.terminal", "org.gnome.console", "org.gnome.ptyxis", "org.kde.konsole",
                       "org.kde.yakuake", "xfce4-terminal", "org.xfce.terminal", "foot", "footclient",
                       "com.gexperts.tilix", "lxterminal", "qterminal", "mate-terminal", "terminator",
                       "guake", "xterm", "uxterm", "debian-xterm", "debian-uxterm", "urxvt",
                       "org.wezfurlong.wezterm", "alacritty", "kitty", "terminology"}) ||
           b.starts_with("dev.warp.") ||
           isOneOf(n, {"terminal", "终端", "終端機", "iterm", "iterm2", "warp", "ghostty", "alacritty",
                       "kitty", "wezterm", "tabby", "hyper"});
}

bool AppCompatibilityEngine::isGameOrRemoteApp(std::string_view b, std::string_view n) {
    return startsWithAny(
               b, {"com.moonlight-stream.", "tv.parsec.", "com.valvesoftware.steam", "com.parallels.desktop.",
                   "com.vmware.fusion", "com.utmapp.utm", "org.virtualbox.app.", "com.microsoft.rdc.macos",
                   "com.p5sys.jump.mac", "com.carriez.rustdesk", "com.philandro.anydesk", "com.teamviewer.",
                   "com.oray.", "com.youqu.todesk", "com.nvidia.gfnpc", "com.apple.screensharing",
                   "com.realvnc.", "com.codeweavers.", "com.isaacmarovitz.whisky", "com.roblox.",
                   "com.mojang.", "com.blizzard.", "com.riotgames.", "com.epicgames.",
                   // Linux: remote desktops and virtual machines, the game client and its games
                   // (whose windows are of class "steam_app_<id>"), Minecraft's window.
                   "org.remmina.remmina", "virt-manager", "org.virt_manager.virt-manager", "virt-viewer",
                   "remote-viewer", "org.gnome.connections", "org.gnome.boxes", "org.kde.krdc", "xfreerdp",
                   "virtualbox", "vmware", "com.moonlight_stream.moonlight", "steam", "minecraft"}) ||
           containsAny(n, {"moonlight", "parsec", "parallels desktop", "vmware fusion", "utm", "windows app",
                           "microsoft remote desktop", "jump desktop", "rustdesk", "anydesk", "teamviewer",
                           "todesk", "向日葵"});
}

bool AppCompatibilityEngine::isProCreativeApp(std::string_view b, std::string_view n) {
    return startsWithAny(b, {"com.adobe.photoshop", "com.adobe.illustrator", "com.adobe.indesign",
                             "com.adobe.aftereffects", "com.adobe.premierepro", "com.adobe.animate",
                             "com.adobe.audition", "com.adobe.xd", "com.blackmagic-design.davinciresolve"}) ||
           containsAny(
               n, {"photoshop", "illustrator", "indesign", "after effects", "premiere", "davinci resolve"});
}

bool AppCompatibilityEngine::isDesignCanvasApp(std::string_view b, std::string_view n) {
    return startsWithAny(b, {"com.figma.desktop", "com.bohemiancoding.sketch", "com.seriflabs.affinity",
                             "com.electron.realtimeboard", "com.miro.", "org.blenderfoundation.blender",
                             "com.canva.canvadesktop", "com.autodesk.", "com.maxon.",
                             // Linux: programs that zoom their canvas with Control and the wheel.
                             "figma-linux", "io.github.figma_linux.", "blender", "org.blender.", "inkscape",
                             "org.inkscape.", "gimp", "org.gimp."}) ||
           isOneOf(n, {"figma", "sketch", "miro", "blender"}) || n.starts_with("affinity ");
}

bool AppCompatibilityEngine::isCodeEditorApp(std::string_view b, std::string_view n) {
    return b.starts_with("com.microsoft.vscode") || b == "com.todesktop.230313mzl4w4u92" ||
           startsWithAny(b, {"com.exafunction.windsurf", "com.codeium.windsurf", "com.trae.", "dev.kiro."}) ||
           isOneOf(n, {"visual studio code", "code", "cursor", "windsurf"});
}

bool AppCompatibilityEngine::isBrowserApp(std::string_view b, std::string_view n) {
    return isOneOf(b,
                   {"com.apple.safari", "com.apple.safaritechnologypreview", "com.google.chrome",
                    "com.google.chrome.canary", "com.google.chrome.beta", "com.microsoft.edgemac",
                    "company.thebrowser.browser", "com.brave.browser", "org.mozilla.firefox",
                    "org.mozilla.firefoxdeveloperedition", "com.operasoftware.opera", "com.kagi.kagimacos",
                    "com.vivaldi.vivaldi", "app.zen-browser.zen", "com.duckduckgo.macos.browser",
                    "org.chromium.chromium",
                    // Linux
                    "firefox", "firefox-esr", "chromium", "chromium-browser", "google-chrome",
                    "google-chrome-beta", "google-chrome-unstable", "microsoft-edge", "microsoft-edge-beta",
                    "microsoft-edge-dev", "com.microsoft.edge", "brave-browser", "vivaldi-stable",
                    "org.gnome.epiphany", "opera", "librewolf", "io.gitlab.librewolf-community",
                    "org.kde.falkon", "org.qutebrowser.qutebrowser", "app.zen_browser.zen"}) ||
           containsAny(b, {"zen-browser", "browser.dia"}) ||
           isOneOf(n, {"safari", "google chrome", "firefox", "arc", "microsoft edge", "brave browser"});
}

bool AppCompatibilityEngine::isViewerApp(std::string_view b, std::string_view n) {
    // Every video player is a viewer; the Linux ones are named once, among the video players.
    return isOneOf(b,
                   {"com.apple.photos", "com.apple.preview", "com.apple.ibooksx",
                    "com.apple.quicklook.quicklookuiservice", "com.apple.quicklookdaemon",
                    "com.colliderli.iina", "org.videolan.vlc", "io.mpv", "com.apple.quicktimeplayerx",
                    "com.apple.imagecapture", "com.apple.photobooth", "com.firecore.infuse", "org.xbmc.kodi",
                    // Linux: pictures and documents
                    "org.gnome.eog", "eog", "org.gnome.loupe", "org.kde.gwenview", "ristretto",
                    "org.xfce.ristretto", "feh", "nsxiv", "sxiv", "org.gnome.gthumb", "org.gnome.shotwell",
                    "org.nomacs.imagelounge", "qimgv", "gpicview", "viewnior", "org.gnome.evince",
                    "org.gnome.papers", "org.kde.okular"}) ||
           startsWithAny(b, {"com.adobe.lightroom", "com.adobe.bridge", "com.captureone.", "com.pixelmator.",
                             "com.pixea.", "cx.c3.xee", "com.qspace.", "com.movist.", "com.eltima.elmedia",
                             "com.okaapps.vidhub"}) ||
           isOneOf(n, {"照片", "photos", "预览", "preview", "iina", "vlc", "quicktime player", "books",
                       "图书"}) ||
           isVideoPlayerApp(b, n);
}

bool AppCompatibilityEngine::isVideoPlayerApp(std::string_view b, std::string_view n) {
    return isOneOf(b, {"com.colliderli.iina", "org.videolan.vlc", "io.mpv", "com.apple.quicktimeplayerx",
                       "com.firecore.infuse", "org.xbmc.kodi",
                       // Linux
                       "vlc", "mpv", "io.mpv.mpv", "org.gnome.totem", "org.gnome.showtime",
                       "io.github.celluloid_player.celluloid", "org.kde.haruna", "org.kde.dragonplayer",
                       "smplayer", "kodi", "tv.kodi.kodi", "parole", "org.xfce.parole"}) ||
           startsWithAny(b, {"com.movist.", "com.eltima.elmedia", "com.okaapps.vidhub"}) ||
           isOneOf(n, {"iina", "vlc", "quicktime player"});
}

std::optional<MacToolkitFamily> AppCompatibilityEngine::chatAppFamily(std::string_view b,
                                                                      std::string_view n) {
    const bool electronChat =
        isOneOf(b, {"com.tinyspeck.slackmacgap", "com.hnc.discord", "org.whispersystems.signal-desktop",
                    "com.anthropic.claudefordesktop",
                    // Linux
                    "slack", "com.slack.slack", "discord", "com.discordapp.discord", "signal-desktop",
                    "org.signal.signal"}) ||
        startsWithAny(
            b, {"com.electron.lark", "com.bytedance.lark", "com.bytedance.feishu", "com.microsoft.teams"}) ||
        containsAny(b, {"workbuddy"}) || containsAny(n, {"workbuddy"}) ||
        isOneOf(n, {"slack", "discord", "claude"}) || containsAny(n, {"飞书"}) || n == "lark";
    if (electronChat) return F::electron;
    const bool nativeChat =
        isOneOf(b, {"com.tencent.xinwechat", "com.tencent.qq", "com.apple.mobilesms", "ru.keepcoder.telegram",
                    "org.telegram.desktop", "com.alibaba.dingtalkmac", "net.whatsapp.whatsapp",
                    "jp.naver.line.mac", "com.openai.chat",
                    // Linux
                    "wechat", "com.tencent.wechat", "com.qq.qq", "com.alibabainc.dingtalk"}) ||
        containsAny(b, {"telegram"}) ||
        isOneOf(n, {"wechat", "微信", "messages", "信息", "qq", "telegram", "chatgpt"}) ||
        containsAny(n, {"钉钉"}) || n == "dingtalk";
    if (nativeChat) return b == "com.apple.mobilesms" ? F::catalyst : F::appKit;
    return std::nullopt;
}

bool AppCompatibilityEngine::isQtApp(std::string_view b, std::string_view n) {
    return startsWithAny(b, {"org.qt-project.", "org.kicad.", "org.freecad.", "org.qgis.", "org.wireshark.",
                             "com.obsproject.obs-studio", "net.kovidgoyal.calibre",
                             // Linux
                             "com.obsproject.studio", "calibre-gui", "com.calibre_ebook.calibre"}) ||
           containsAny(n, {"qt creator", "kicad", "freecad"});
}

AppBehaviorProfile AppCompatibilityEngine::profile(std::string_view bundleID, std::string_view name,
                                                   std::string_view windowTitle, bool isIOSApp) {
    const std::string bs = normalized(bundleID);
    const std::string ns = normalized(name);
    const std::string ts = normalized(windowTitle);
    const std::string_view b = bs, n = ns, t = ts;

    if (isOneOf(b, {"com.apple.keynote", "com.apple.iwork.keynote"}) || containsAny(n, {"keynote", "讲演"}))
        return make(F::iWork, nP, menu, slides, plain);
    if (isOneOf(b, {"com.apple.numbers", "com.apple.iwork.numbers"}) || n == "numbers" ||
        containsAny(n, {"numbers表格"}) || n == "numbers 表格")
        return make(F::iWork, nP, menu, disabled, option);
    if (isOneOf(b, {"com.apple.pages", "com.apple.iwork.pages"}) || n == "pages" ||
        containsAny(n, {"pages文稿"}) || n == "pages 文稿")
        return make(F::iWork, nP, menu, disabled, plain);
    if (isWPSImageViewer(b, n, t)) {
        AppBehaviorProfile p = make(F::qt, dL, ctrlL, arrows, plain);
        p.isImageViewer = true;
        return p;
    }
    // One program for every kind of document: the title tells which one is open.
    if (isOneOf(b, {"com.kingsoft.wpsoffice.mac", "com.kingsoft.wpsoffice.mac.global",
                    "onlyoffice-desktopeditors", "org.onlyoffice.desktopeditors"}) ||
        b.starts_with("com.kingsoft.wps") || containsAny(n, {"wps"})) {
        if (titleSuggestsPresentation(t)) return make(F::qt, nP, ctrlL, slides, plain);
        return make(F::qt, nP, ctrlL, disabled, titleSuggestsSpreadsheet(t) ? option : plain);
    }
    if (isOneOf(b,
                {"com.microsoft.powerpoint", "libreoffice-impress", "org.libreoffice.libreoffice.impress"}) ||
        containsAny(n, {"powerpoint"}))
        return make(F::appKit, nP, menu, slides, plain);
    if (b == "com.microsoft.excel" || isOneOf(n, {"microsoft excel", "excel"}))
        return make(F::appKit, nP, menu, disabled, option);
    if (isOneOf(b, {"com.microsoft.word", "com.microsoft.onenote.mac", "com.microsoft.outlook",
                    "libreoffice-writer", "org.libreoffice.libreoffice.writer"}) ||
        n == "microsoft word")
        return make(F::appKit, nP, menu, disabled, plain);
    if (isTerminalApp(b, n)) {
        AppBehaviorProfile p = make(F::terminal, nP, menu, disabled, plain);
        p.isTerminalEmulator = true;
        return p;
    }
    if (isGameOrRemoteApp(b, n)) {
        AppBehaviorProfile p = make(F::gameOrRemote, nP, ZoomBehaviorPolicy::none, disabled, plain);
        p.prefersRelativeMouseWhenLocked = true;
        return p;
    }
    if (isProCreativeApp(b, n))
        return make(F::creativeCanvas, nP, ZoomBehaviorPolicy::optContinuousWheel, disabled, plain);
    if (isDesignCanvasApp(b, n))
        return make(F::creativeCanvas, nP, ZoomBehaviorPolicy::cmdContinuousWheel, disabled, plain);
    if (b == "com.apple.freeform" || isOneOf(n, {"freeform", "无边记", "無邊記"}))
        return make(F::catalyst, nP, menu, disabled, plain);
    if (b.starts_with("com.apple.finalcut") || isOneOf(b, {"com.apple.logic10", "com.apple.imovieapp",
                                                           "com.apple.motionapp", "com.apple.garageband10"}))
        return make(F::appKit, nP, menu, disabled, plain);
    if (b == "com.apple.dt.xcode" || n == "xcode")
        return make(F::appKit, nP, menu, shortcuts("ctrl+cmd+left", "ctrl+cmd+right"), plain);
    // On Linux the IDEs' windows are of class "jetbrains-<product>"; their back keys are the same.
    if (startsWithAny(b, {"com.jetbrains.", "com.google.android.studio", "jetbrains-", "android-studio"}))
        return make(F::jvm, nP, menu, shortcuts("opt+cmd+left", "opt+cmd+right"), plain);
    if (b.starts_with("com.google.antigravity") || n == "antigravity")
        return make(F::electron, wP, menu, shortcuts("ctrl+-", "ctrl+shift+-"), shift);
    // The editor and its kin on Linux go back with Control-Alt-minus: Control-minus zooms out there.
    if (isOneOf(b, {"code", "code-oss", "codium", "com.visualstudio.code", "com.vscodium.codium", "cursor",
                    "windsurf"}))
        return make(F::electron, wP, menu, shortcuts("ctrl+opt+-", "ctrl+shift+-"), plain);
    if (isCodeEditorApp(b, n)) return make(F::electron, wP, menu, shortcuts("ctrl+-", "ctrl+shift+-"), plain);
    if (b.starts_with("dev.zed.zed") || n == "zed")
        return make(F::appKit, nP, menu, shortcuts("ctrl+-", "ctrl+shift+-"), plain);
    if (b.starts_with("com.sublimetext.") || containsAny(n, {"sublime text"}))
        return make(F::appKit, nP, menu, disabled, plain);
    if (isOneOf(b, {"com.apple.music", "com.apple.appstore", "com.apple.podcasts", "org.gnome.music",
                    "org.gnome.software", "org.gnome.podcasts"}))
        return make(F::catalyst, nP, ZoomBehaviorPolicy::none, shortcuts("cmd+[", "cmd+]"), plain);
    if (b == "com.apple.tv" ||
        isOneOf(n, {"music", "音乐", "音樂", "app store", "podcasts", "播客", "apple tv", "电视"}))
        return make(F::catalyst, nP, ZoomBehaviorPolicy::none, shortcuts("cmd+[", "cmd+]"), plain);
    if (isOneOf(b, {"com.apple.calculator", "org.gnome.calculator", "org.kde.kcalc", "galculator"}) ||
        isOneOf(n, {"calculator", "计算器", "計算機"}))
        return make(F::appKit, nP, ZoomBehaviorPolicy::none, disabled, plain);
    if (isBrowserApp(b, n)) return make(F::browser, wP, menu, shortcuts("cmd+[", "cmd+]"), shift);
    if (isViewerApp(b, n)) {
        const bool video = isVideoPlayerApp(b, n);
        AppBehaviorProfile p = make(video ? F::mediaPlayer : F::appKit, nP, menu, arrows, plain);
        p.isImageViewer = !video;
        return p;
    }
    if (const std::optional<MacToolkitFamily> chat = chatAppFamily(b, n)) {
        const bool pictures = titleSuggestsImageViewer(t);
        AppBehaviorProfile p =
            make(*chat, *chat == F::electron ? wP : nP, menu, pictures ? arrows : disabled, shift);
        p.isImageViewer = pictures;
        return p;
    }
    if (isOneOf(b, {"md.obsidian", "notion.id", "com.electron.logseq"}) || isOneOf(n, {"obsidian", "notion"}))
        return make(F::electron, wP, menu, shortcuts("opt+cmd+left", "opt+cmd+right"), plain);
    if (isOneOf(b, {"net.shinyfrog.bear", "com.lukilabs.lukiapp"}))
        return make(F::appKit, nP, menu, shortcuts("opt+cmd+left", "opt+cmd+right"), plain);
    if (isOneOf(b, {"com.apple.finder", "org.gnome.nautilus", "org.kde.dolphin", "thunar", "org.xfce.thunar",
                    "nemo", "caja", "pcmanfm", "pcmanfm-qt"}) ||
        isOneOf(n, {"finder", "访达"}))
        return make(F::appKit, nP, menu, shortcuts("cmd+[", "cmd+]"), plain);
    if (b == "com.apple.systempreferences" || isOneOf(n, {"system settings", "系统设置"}))
        return make(F::catalyst, nP, ZoomBehaviorPolicy::none, shortcuts("cmd+[", "cmd+]"), plain);
    if (isOneOf(b, {"com.apple.notes", "com.apple.textedit", "com.apple.mail", "com.apple.reminders",
                    "com.apple.ical"}))
        return make(F::appKit, nP, menu, disabled, plain);
    if (b == "org.xquartz.x11" || containsAny(b, {"xquartz"})) return make(F::qt, dL, ctrlL, disabled, plain);
    if (isQtApp(b, n)) return make(F::qt, nP, ctrlL, disabled, plain);
    return make(isIOSApp ? F::catalyst : F::appKit, nP, menu, shortcuts("", ""), plain);
}

}  // namespace tavlin
