#include "kit/models_media.h"

#include "kit/json_text.h"

namespace tavlin {

std::string_view label(MacMediaFolder folder) {
    switch (folder) {
        case MacMediaFolder::all:
            return "All";
        case MacMediaFolder::desktop:
            return "Desktop";
        case MacMediaFolder::downloads:
            return "Downloads";
        case MacMediaFolder::pictures:
            return "Pictures";
        case MacMediaFolder::documents:
            return "Documents";
        case MacMediaFolder::iCloudDrive:
            return "iCloud Drive";
    }
    return "";
}

std::string_view labelZh(MacMediaFolder folder) {
    switch (folder) {
        case MacMediaFolder::all:
            return "全部";
        case MacMediaFolder::desktop:
            return "桌面";
        case MacMediaFolder::downloads:
            return "下载";
        case MacMediaFolder::pictures:
            return "图片";
        case MacMediaFolder::documents:
            return "文稿";
        case MacMediaFolder::iCloudDrive:
            return "iCloud 云盘";
    }
    return "";
}

// The recents labels differ from the plain ones only for `all`.
std::string_view recentsLabel(MacMediaFolder folder) {
    return folder == MacMediaFolder::all ? "Recent" : label(folder);
}

std::string_view recentsLabelZh(MacMediaFolder folder) {
    return folder == MacMediaFolder::all ? "最近添加" : labelZh(folder);
}

std::string_view label(MacFileCategory category) {
    switch (category) {
        case MacFileCategory::all:
            return "All";
        case MacFileCategory::filesOnly:
            return "Recent Files";
        case MacFileCategory::document:
            return "Docs";
        case MacFileCategory::image:
            return "Images";
        case MacFileCategory::video:
            return "Videos";
        case MacFileCategory::audio:
            return "Audio";
        case MacFileCategory::archive:
            return "Archives";
        case MacFileCategory::other:
            return "Other";
    }
    return "";
}

std::string_view labelZh(MacFileCategory category) {
    switch (category) {
        case MacFileCategory::all:
            return "全部";
        case MacFileCategory::filesOnly:
            return "最近文件";
        case MacFileCategory::document:
            return "文档";
        case MacFileCategory::image:
            return "图片";
        case MacFileCategory::video:
            return "视频";
        case MacFileCategory::audio:
            return "音频";
        case MacFileCategory::archive:
            return "压缩包";
        case MacFileCategory::other:
            return "其他";
    }
    return "";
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
    static const std::unordered_set<std::string_view> set = {
        "png",  "jpg", "jpeg", "heic", "heif", "webp", "gif", "tiff", "tif", "bmp", "avif", "svg", "ico",
        "icns", "psd", "ai",   "eps",  "raw",  "dng",  "cr2", "cr3",  "nef", "arw", "orf",  "raf",
    };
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
    constexpr std::string_view trimmed = ". \t\r\n";
    const std::size_t first = fileExtension.find_first_not_of(trimmed);
    if (first == std::string_view::npos) return MacFileCategory::other;
    const std::size_t last = fileExtension.find_last_not_of(trimmed);
    const std::string key = asciiLowercased(fileExtension.substr(first, last - first + 1));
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
