// The built-in presets and global actions.
#include "kit/quick_action_presets.h"

namespace tavlin {

namespace {

QuickActionItem key(std::string id, std::string title, std::string titleZh, std::string icon,
                    std::string combo) {
    return QuickActionItem::keyCombo(std::move(id), std::move(title), std::move(titleZh), std::move(icon),
                                     std::move(combo));
}

QuickActionItem sys(std::string id, std::string title, std::string titleZh, std::string icon,
                    SystemActionKind action) {
    return QuickActionItem::systemAction(std::move(id), std::move(title), std::move(titleZh), std::move(icon),
                                         action);
}

QuickActionItem app(std::string id, std::string title, std::string titleZh, std::string icon,
                    std::string name) {
    return QuickActionItem::openApp(std::move(id), std::move(title), std::move(titleZh), std::move(icon),
                                    std::move(name));
}

QuickActionItem sheet(std::string id, std::string title, std::string titleZh, std::string icon,
                      QuickActionSheet which) {
    return QuickActionItem::sheet(std::move(id), std::move(title), std::move(titleZh), std::move(icon),
                                  which);
}

struct Tables {
    std::vector<CVAppContextPreset> all;  // the fifteen application presets in table order
    CVAppContextPreset defaultPreset;
    std::vector<QuickActionItem> globalActions;
    std::vector<std::string> defaultGlobalActionIDs;
};

enum Row : std::size_t {
    safariRow,
    chromeRow,
    arcRow,
    keynoteRow,
    powerpointRow,
    xcodeRow,
    vscodeRow,
    musicRow,
    videoRow,
    finderRow,
    notesRow,
    documentsRow,
    terminalRow,
    chatRow,
    creativeRow,
};

Tables build() {
    Tables t;
    t.all = {
        {"safari",
         "Safari",
         "Safari 浏览器",
         "safari",
         {"com.apple.Safari", "com.apple.SafariTechnologyPreview"},
         {
             key("safari.back", "Back", "后退", "chevron.left", "cmd+["),
             key("safari.fwd", "Forward", "前进", "chevron.right", "cmd+]"),
             key("safari.newtab", "New Tab", "新标签", "plus.square", "cmd+t"),
             key("safari.closetab", "Close Tab", "关标签", "xmark.square", "cmd+w"),
             key("safari.reload", "Reload", "刷新", "arrow.clockwise", "cmd+r"),
             key("safari.url", "Address", "地址栏", "link", "cmd+l"),
             key("safari.find", "Find", "查找", "magnifyingglass", "cmd+f"),
             sheet("safari.shot", "Screenshot", "截图", "camera", QuickActionSheet::shot),
         }},
        {"chrome",
         "Chrome",
         "Chrome 浏览器",
         "globe",
         {"com.google.Chrome", "com.google.Chrome.canary", "com.google.Chrome.beta", "com.microsoft.edgemac",
          "com.brave.Browser", "org.mozilla.firefox", "com.vivaldi.Vivaldi", "com.kagi.kagimacOS", "chrome",
          "msedge", "firefox", "brave", "vivaldi", "opera"},
         {
             key("chrome.back", "Back", "后退", "chevron.left", "cmd+["),
             key("chrome.fwd", "Forward", "前进", "chevron.right", "cmd+]"),
             key("chrome.newtab", "New Tab", "新标签", "plus.square", "cmd+t"),
             key("chrome.closetab", "Close Tab", "关标签", "xmark.square", "cmd+w"),
             key("chrome.reopen", "Reopen", "恢复标签", "arrow.uturn.backward.square", "cmd+shift+t"),
             key("chrome.reload", "Reload", "刷新", "arrow.clockwise", "cmd+r"),
             key("chrome.url", "Address", "地址栏", "link", "cmd+l"),
             key("chrome.devtools", "Inspect", "检查", "wrench.and.screwdriver", "cmd+opt+i"),
         }},
        {"arc",
         "Arc",
         "Arc 浏览器",
         "circle.hexagongrid",
         {"company.thebrowser.Browser"},
         {
             key("arc.sidebar", "Sidebar", "侧边栏", "sidebar.left", "cmd+s"),
             key("arc.cmdbar", "Command", "新建", "command", "cmd+t"),
             key("arc.copyurl", "Copy URL", "复制链接", "link", "cmd+shift+c"),
             key("arc.back", "Back", "后退", "chevron.left", "cmd+["),
             key("arc.fwd", "Forward", "前进", "chevron.right", "cmd+]"),
             key("arc.closetab", "Close Tab", "关标签", "xmark.square", "cmd+w"),
             key("arc.reload", "Reload", "刷新", "arrow.clockwise", "cmd+r"),
             key("arc.split", "Split", "分屏", "rectangle.split.2x1", "ctrl+shift+="),
         }},
        {"keynote",
         "Keynote",
         "Keynote 讲演",
         "play.rectangle",
         {"com.apple.iWork.Keynote", "com.apple.Keynote"},
         {
             key("kn.play", "Play", "播放", "play.fill", "cmd+opt+p"),
             key("kn.prev", "Prev", "上一页", "chevron.left.circle", "left"),
             key("kn.next", "Next", "下一页", "chevron.right.circle", "right"),
             key("kn.exit", "End", "退出放映", "stop.circle", "esc"),
             key("kn.black", "Blackout", "黑屏", "rectangle.fill", "b"),
             key("kn.swap", "Swap", "切换屏幕", "rectangle.2.swap", "x"),
             key("kn.newslide", "New Slide", "新幻灯片", "plus.rectangle", "cmd+shift+n"),
         }},
        {"powerpoint",
         "PowerPoint",
         "PowerPoint",
         "rectangle.on.rectangle.angled",
         {"com.microsoft.Powerpoint", "powerpnt"},
         {
             key("ppt.play", "Start", "放映", "play.fill", "cmd+shift+return"),
             key("ppt.prev", "Prev", "上一页", "chevron.left.circle", "left"),
             key("ppt.next", "Next", "下一页", "chevron.right.circle", "right"),
             key("ppt.exit", "End", "退出放映", "stop.circle", "esc"),
             key("ppt.black", "Blackout", "黑屏", "rectangle.fill", "b"),
             key("ppt.laser", "Laser", "激光笔", "scope", "cmd+l"),
             key("ppt.newslide", "New Slide", "新幻灯片", "plus.rectangle", "cmd+shift+n"),
         }},
        {"xcode",
         "Xcode",
         "Xcode",
         "hammer",
         {"com.apple.dt.Xcode"},
         {
             key("xcode.run", "Run", "运行", "play.fill", "cmd+r"),
             key("xcode.build", "Build", "构建", "hammer", "cmd+b"),
             key("xcode.stop", "Stop", "停止", "stop.fill", "cmd+."),
             key("xcode.open", "Open File", "快速打开", "doc.text.magnifyingglass", "cmd+shift+o"),
             key("xcode.find", "Search", "全局搜索", "magnifyingglass", "cmd+shift+f"),
             key("xcode.test", "Test", "测试", "checkmark.diamond", "cmd+u"),
             key("xcode.nav", "Navigator", "导航栏", "sidebar.left", "cmd+0"),
             key("xcode.comment", "Comment", "注释", "text.bubble", "cmd+/"),
         }},
        {"vscode",
         "Code Editor",
         "代码编辑器",
         "chevron.left.forwardslash.chevron.right",
         {"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.todesktop.230313mzl4w4u92",
          "com.exafunction.windsurf", "dev.zed.Zed", "com.google.antigravity", "com.jetbrains.intellij",
          "com.jetbrains.pycharm", "com.jetbrains.WebStorm", "com.jetbrains.CLion", "com.jetbrains.goland",
          "com.google.android.studio", "code", "code - insiders", "cursor", "windsurf", "devenv", "idea64",
          "pycharm64"},
         {
             key("code.palette", "Commands", "命令面板", "command", "cmd+shift+p"),
             key("code.open", "Quick Open", "打开文件", "doc.text.magnifyingglass", "cmd+p"),
             key("code.term", "Terminal", "终端", "terminal", "ctrl+`"),
             key("code.search", "Search", "全局搜索", "magnifyingglass", "cmd+shift+f"),
             key("code.sidebar", "Sidebar", "侧边栏", "sidebar.left", "cmd+b"),
             key("code.comment", "Comment", "注释", "text.bubble", "cmd+/"),
             key("code.format", "Format", "格式化", "text.alignleft", "shift+opt+f"),
             key("code.close", "Close Tab", "关标签", "xmark.square", "cmd+w"),
         }},
        {"music",
         "Music",
         "音乐",
         "music.note",
         {"com.apple.Music", "com.spotify.client", "com.netease.163music", "com.tencent.QQMusicMac",
          "spotify", "cloudmusic", "qqmusic", "microsoft.media.player"},
         {
             key("music.playpause", "Play/Pause", "播放/暂停", "playpause.fill", "media_play_pause"),
             key("music.prev", "Previous", "上一首", "backward.fill", "media_prev"),
             key("music.next", "Next", "下一首", "forward.fill", "media_next"),
             sys("music.voldown", "Vol -", "音量-", "speaker.wave.1", SystemActionKind::volumeDown),
             sys("music.volup", "Vol +", "音量+", "speaker.wave.3", SystemActionKind::volumeUp),
             sys("music.mute", "Mute", "静音", "speaker.slash", SystemActionKind::volumeMute),
             key("music.search", "Search", "搜索", "magnifyingglass", "cmd+f"),
         }},
        {"video",
         "Video Player",
         "视频播放",
         "film",
         {"com.apple.QuickTimePlayerX", "org.videolan.vlc", "com.colliderli.iina", "com.apple.TV",
          "com.firecore.infuse", "io.mpv", "vlc", "potplayermini64", "mpv"},
         {
             key("video.playpause", "Play/Pause", "播放/暂停", "playpause.fill", "space"),
             key("video.back", "Back", "快退", "gobackward", "left"),
             key("video.fwd", "Forward", "快进", "goforward", "right"),
             key("video.full", "Fullscreen", "全屏", "arrow.up.left.and.arrow.down.right", "cmd+ctrl+f"),
             sys("video.voldown", "Vol -", "音量-", "speaker.wave.1", SystemActionKind::volumeDown),
             sys("video.volup", "Vol +", "音量+", "speaker.wave.3", SystemActionKind::volumeUp),
             sys("video.mute", "Mute", "静音", "speaker.slash", SystemActionKind::volumeMute),
             sheet("video.shot", "Screenshot", "截图", "camera", QuickActionSheet::shot),
         }},
        {"finder",
         "Files",
         "文件管理",
         "folder",
         {"com.apple.finder", "explorer"},
         {
             key("finder.quicklook", "Quick Look", "快速预览", "eye", "space"),
             key("finder.newfolder", "New Folder", "新建文件夹", "folder.badge.plus", "cmd+shift+n"),
             key("finder.newtab", "New Tab", "新标签", "plus.square", "cmd+t"),
             key("finder.back", "Back", "返回", "chevron.left", "cmd+["),
             key("finder.fwd", "Forward", "前进", "chevron.right", "cmd+]"),
             key("finder.goto", "Go To", "前往", "arrow.right.circle", "cmd+shift+g"),
             key("finder.info", "Get Info", "简介", "info.circle", "cmd+i"),
             key("finder.trash", "Trash", "废纸篓", "trash", "cmd+backspace"),
         }},
        {"notes",
         "Notes",
         "备忘录",
         "note.text",
         {"com.apple.Notes", "md.obsidian", "notion.id"},
         {
             key("notes.new", "New Note", "新建", "square.and.pencil", "cmd+n"),
             key("notes.check", "Checklist", "清单", "checklist", "cmd+shift+l"),
             key("notes.bold", "Bold", "加粗", "bold", "cmd+b"),
             key("notes.find", "Find", "查找", "magnifyingglass", "cmd+f"),
             sheet("notes.photo", "Photo", "发照片", "photo.on.rectangle.angled", QuickActionSheet::photo),
             sheet("notes.shot", "Screenshot", "截图", "camera", QuickActionSheet::shot),
             key("notes.undo", "Undo", "撤销", "arrow.uturn.backward", "cmd+z"),
             key("notes.paste", "Paste", "粘贴", "doc.on.clipboard", "cmd+v"),
         }},
        {"documents",
         "Documents",
         "文档编辑",
         "doc.text",
         {"com.apple.Pages", "com.apple.iWork.Pages", "com.microsoft.Word", "com.kingsoft.wpsoffice.mac",
          "com.kingsoft.wpsoffice.mac.global"},
         {
             key("doc.save", "Save", "保存", "square.and.arrow.down", "cmd+s"),
             key("doc.undo", "Undo", "撤销", "arrow.uturn.backward", "cmd+z"),
             key("doc.redo", "Redo", "重做", "arrow.uturn.forward", "cmd+shift+z"),
             key("doc.bold", "Bold", "加粗", "bold", "cmd+b"),
             key("doc.find", "Find", "查找", "magnifyingglass", "cmd+f"),
             key("doc.zoomin", "Zoom In", "放大", "plus.magnifyingglass", "zoom:in"),
             key("doc.zoomout", "Zoom Out", "缩小", "minus.magnifyingglass", "zoom:out"),
             sheet("doc.shot", "Screenshot", "截图", "camera", QuickActionSheet::shot),
         }},
        {"terminal",
         "Terminal",
         "终端",
         "terminal",
         {"com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable", "com.mitchellh.ghostty",
          "org.alacritty", "net.kovidgoyal.kitty", "com.github.wez.wezterm", "windowsterminal", "cmd",
          "powershell", "pwsh"},
         {
             key("term.ctrlc", "Interrupt", "中断", "xmark.octagon", "ctrl+c"),
             key("term.clear", "Clear", "清屏", "eraser", "cmd+k"),
             key("term.newtab", "New Tab", "新标签", "plus.square", "cmd+t"),
             key("term.close", "Close", "关闭", "xmark.square", "cmd+w"),
             key("term.copy", "Copy", "复制", "doc.on.doc", "cmd+c"),
             key("term.paste", "Paste", "粘贴", "doc.on.clipboard", "cmd+v"),
             key("term.find", "Find", "查找", "magnifyingglass", "cmd+f"),
             key("term.esc", "Esc", "退出", "escape", "esc"),
         }},
        {"chat",
         "Chat",
         "聊天通讯",
         "bubble.left.and.bubble.right",
         {"com.tencent.xinWeChat", "com.apple.MobileSMS", "com.electron.lark", "com.bytedance.feishu",
          "com.alibaba.DingTalkMac", "com.tinyspeck.slackmacgap", "com.hnc.Discord", "ru.keepcoder.Telegram"},
         {
             key("chat.send", "Send", "发送", "paperplane.fill", "return"),
             key("chat.newline", "New Line", "换行", "return", "shift+return"),
             key("chat.search", "Search", "搜索", "magnifyingglass", "cmd+f"),
             sheet("chat.shot", "Screenshot", "截图", "camera", QuickActionSheet::shot),
             sheet("chat.photo", "Photos", "发照片", "photo.on.rectangle.angled", QuickActionSheet::photo),
             key("chat.paste", "Paste", "粘贴", "doc.on.clipboard", "cmd+v"),
             key("chat.undo", "Undo", "撤销", "arrow.uturn.backward", "cmd+z"),
             key("chat.esc", "Esc", "退出", "escape", "esc"),
         }},
        {"creative",
         "Creative",
         "设计创作",
         "paintbrush",
         {"com.figma.Desktop", "com.bohemiancoding.sketch3", "com.adobe.Photoshop", "com.adobe.Illustrator",
          "com.apple.freeform", "org.blenderfoundation.blender"},
         {
             key("creative.undo", "Undo", "撤销", "arrow.uturn.backward", "cmd+z"),
             key("creative.redo", "Redo", "重做", "arrow.uturn.forward", "cmd+shift+z"),
             key("creative.zoomin", "Zoom In", "放大", "plus.magnifyingglass", "zoom:in"),
             key("creative.zoomout", "Zoom Out", "缩小", "minus.magnifyingglass", "zoom:out"),
             key("creative.fit", "Fit", "适应屏幕", "aspectratio", "cmd+0"),
             key("creative.copy", "Copy", "复制", "doc.on.doc", "cmd+c"),
             key("creative.paste", "Paste", "粘贴", "doc.on.clipboard", "cmd+v"),
             key("creative.esc", "Esc", "取消", "escape", "esc"),
         }},
    };

    t.defaultPreset = {
        "default",
        "Controls",
        "通用控制",
        "laptopcomputer",
        {},
        {
            sys("mission", "Mission Control", "调度中心", "rectangle.on.rectangle",
                SystemActionKind::missionControl),
            key("spotlight", "Spotlight", "聚焦搜索", "magnifyingglass", "cmd+space"),
            sys("desktop", "Desktop", "桌面", "desktopcomputer", SystemActionKind::showDesktop),
            sheet("shot", "Screenshot", "截图", "camera", QuickActionSheet::shot),
            sheet("photo", "Photos", "照片", "photo.on.rectangle.angled", QuickActionSheet::photo),
            key("copy", "Copy", "复制", "doc.on.doc", "cmd+c"),
            key("paste", "Paste", "粘贴", "doc.on.clipboard", "cmd+v"),
            key("undo", "Undo", "撤销", "arrow.uturn.backward", "cmd+z"),
        }};

    t.globalActions = {
        sys("mission", "Mission", "调度中心", "rectangle.on.rectangle", SystemActionKind::missionControl),
        sys("launchpad", "Apps", "启动台", "square.grid.3x3", SystemActionKind::launchpad),
        sys("desktop", "Desktop", "桌面", "desktopcomputer", SystemActionKind::showDesktop),
        key("spotlight", "Spotlight", "聚焦", "magnifyingglass", "cmd+space"),
        sys("control", "Control", "控制中心", "slider.horizontal.3", SystemActionKind::controlCenter),
        app("settings", "Settings", "系统设置", "gearshape", "System Settings"),
        sheet("shot", "Shot", "截图", "camera", QuickActionSheet::shot),
        sheet("photo", "Photos", "照片", "photo.on.rectangle.angled", QuickActionSheet::photo),
        sys("stage", "Stage", "台前调度", "rectangle.3.group", SystemActionKind::stageManager),
        sys("windows", "Windows", "窗口", "square.stack.3d.up", SystemActionKind::appExpose),
        sys("lock", "Lock", "锁屏", "lock", SystemActionKind::lockScreen),
        app("calc", "Calculator", "计算器", "number", "Calculator"),
        app("notes", "Notes", "备忘录", "note.text", "Notes"),
        app("finder", "Finder", "访达", "folder", "Finder"),
        app("activity", "Activity", "活动监视", "chart.xyaxis.line", "Activity Monitor"),
        sheet("tools", "More", "更多", "ellipsis.circle", QuickActionSheet::tools),
        sheet("clipboard", "Clipboard", "剪贴板", "doc.on.clipboard", QuickActionSheet::clipboard),
        key("copy", "Copy", "复制", "doc.on.doc", "cmd+c"),
        key("paste", "Paste", "粘贴", "clipboard", "cmd+v"),
        key("undo", "Undo", "撤销", "arrow.uturn.backward", "cmd+z"),
    };
    for (std::size_t i = 0; i < 10; ++i) t.defaultGlobalActionIDs.push_back(t.globalActions[i].id);
    return t;
}

const Tables& tables() {
    static const Tables built = build();
    return built;
}

}  // namespace

const CVAppContextPreset& CVContextPresets::safari() {
    return tables().all[safariRow];
}
const CVAppContextPreset& CVContextPresets::chrome() {
    return tables().all[chromeRow];
}
const CVAppContextPreset& CVContextPresets::arc() {
    return tables().all[arcRow];
}
const CVAppContextPreset& CVContextPresets::keynote() {
    return tables().all[keynoteRow];
}
const CVAppContextPreset& CVContextPresets::powerpoint() {
    return tables().all[powerpointRow];
}
const CVAppContextPreset& CVContextPresets::xcode() {
    return tables().all[xcodeRow];
}
const CVAppContextPreset& CVContextPresets::vscode() {
    return tables().all[vscodeRow];
}
const CVAppContextPreset& CVContextPresets::music() {
    return tables().all[musicRow];
}
const CVAppContextPreset& CVContextPresets::video() {
    return tables().all[videoRow];
}
const CVAppContextPreset& CVContextPresets::finder() {
    return tables().all[finderRow];
}
const CVAppContextPreset& CVContextPresets::notes() {
    return tables().all[notesRow];
}
const CVAppContextPreset& CVContextPresets::documents() {
    return tables().all[documentsRow];
}
const CVAppContextPreset& CVContextPresets::terminal() {
    return tables().all[terminalRow];
}
const CVAppContextPreset& CVContextPresets::chat() {
    return tables().all[chatRow];
}
const CVAppContextPreset& CVContextPresets::creative() {
    return tables().all[creativeRow];
}
const CVAppContextPreset& CVContextPresets::defaultPreset() {
    return tables().defaultPreset;
}
const std::vector<CVAppContextPreset>& CVContextPresets::all() {
    return tables().all;
}
const std::vector<QuickActionItem>& CVContextPresets::globalActions() {
    return tables().globalActions;
}
const std::vector<std::string>& CVContextPresets::defaultGlobalActionIDs() {
    return tables().defaultGlobalActionIDs;
}

}  // namespace tavlin
