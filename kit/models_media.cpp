#include "kit/models_media.h"

#include "base/strings.h"
#include "kit/image_extensions.h"

namespace tavlin {

namespace {

// In case order.
constexpr std::array<MacMediaFolderInfo, 6> folderInfo = {{
    {"All", "全部", "Recent", "最近添加"},
    {"Desktop", "桌面", "Desktop", "桌面"},
    {"Downloads", "下载", "Downloads", "下载"},
    {"Pictures", "图片", "Pictures", "图片"},
    {"Documents", "文稿", "Documents", "文稿"},
    {"iCloud Drive", "iCloud 云盘", "iCloud Drive", "iCloud 云盘"},
}};

constexpr std::array<MacFileCategoryInfo, 8> categoryInfo = {{
    {"All", "全部"},
    {"Recent Files", "最近文件"},
    {"Docs", "文档"},
    {"Images", "图片"},
    {"Videos", "视频"},
    {"Audio", "音频"},
    {"Archives", "压缩包"},
    {"Other", "其他"},
}};

}  // namespace

const MacMediaFolderInfo& info(MacMediaFolder folder) {
    return folderInfo[caseIndex(folder)];
}
const MacFileCategoryInfo& info(MacFileCategory category) {
    return categoryInfo[caseIndex(category)];
}

const std::unordered_set<std::string_view>& documentExtensions() {
    static const std::unordered_set<std::string_view> set = {
        "pdf",  "doc",     "docx", "ppt",  "pptx",     "xls",     "xlsx",      "pages",  "numbers",
        "key",  "keynote", "txt",  "md",   "markdown", "rtf",     "rtfd",      "csv",    "tsv",
        "epub", "odt",     "ods",  "odp",  "wps",      "et",      "dps",       "xmind",  "mindnode",
        "html", "htm",     "xml",  "json", "yaml",     "yml",     "toml",      "ini",    "cfg",
        "conf", "log",     "tex",  "bib",  "plist",    "strings", "xcstrings", "ipynb",  "swift",
        "py",   "js",      "ts",   "tsx",  "jsx",      "c",       "cc",        "cpp",    "h",
        "hpp",  "m",       "mm",   "java", "kt",       "go",      "rs",        "rb",     "php",
        "sh",   "zsh",     "bash", "sql",  "css",      "scss",    "vue",       "svelte",
    };
    return set;
}

const std::unordered_set<std::string_view>& imageExtensions() {
    static const std::unordered_set<std::string_view> set = [] {
        std::unordered_set<std::string_view> out;
        for (const ImageExtension& row : imageExtensionTable()) out.insert(row.extension);
        return out;
    }();
    return set;
}

const std::unordered_set<std::string_view>& videoExtensions() {
    static const std::unordered_set<std::string_view> set = {
        "mp4", "mov",  "m4v", "mkv", "avi", "webm", "wmv", "flv",
        "mpg", "mpeg", "3gp", "3g2", "mts", "m2ts", "vob", "ogv",
    };
    return set;
}

const std::unordered_set<std::string_view>& audioExtensions() {
    static const std::unordered_set<std::string_view> set = {
        "mp3",  "m4a", "wav", "flac", "aac", "ogg", "oga",  "opus",
        "aiff", "aif", "wma", "alac", "caf", "mid", "midi", "m4r",
    };
    return set;
}

const std::unordered_set<std::string_view>& archiveExtensions() {
    static const std::unordered_set<std::string_view> set = {
        "zip", "rar", "7z",  "tar", "gz",  "tgz", "bz2", "xz",  "zst",
        "lz4", "dmg", "iso", "ipa", "apk", "jar", "war", "cab",
    };
    return set;
}

MacFileCategory fileCategoryFromExtension(std::string_view fileExtension) {
    const std::string key = asciiLowercased(trimmedView(fileExtension, ". \t\r\n"));
    if (key.empty()) return MacFileCategory::other;
    if (documentExtensions().contains(key)) return MacFileCategory::document;
    if (imageExtensions().contains(key)) return MacFileCategory::image;
    if (videoExtensions().contains(key)) return MacFileCategory::video;
    if (audioExtensions().contains(key)) return MacFileCategory::audio;
    if (archiveExtensions().contains(key)) return MacFileCategory::archive;
    return MacFileCategory::other;
}

bool matches(MacFileCategory filter, MacFileCategory category) {
    switch (filter) {
        case MacFileCategory::all:
            return true;
        case MacFileCategory::filesOnly:
            return category != MacFileCategory::image;
        default:
            return filter == category;
    }
}

}  // namespace tavlin
