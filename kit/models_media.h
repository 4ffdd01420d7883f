#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kit/enum_support.h"
#include "kit/json_model.h"

namespace tavlin {

// The kind of root folder a picture or document lives under.
enum class MacMediaFolder : uint8_t { all, desktop, downloads, pictures, documents, iCloudDrive };

template <>
struct EnumInfo<MacMediaFolder> {
    static constexpr std::array all = {MacMediaFolder::all,       MacMediaFolder::desktop,
                                       MacMediaFolder::downloads, MacMediaFolder::pictures,
                                       MacMediaFolder::documents, MacMediaFolder::iCloudDrive};
    static constexpr std::array<std::string_view, 6> raw = {"all",      "desktop",   "downloads",
                                                            "pictures", "documents", "icloud"};
};

// Display texts of a root folder; the recents pair differs from the plain one only for `all`.
struct MacMediaFolderInfo {
    std::string_view label;
    std::string_view labelZh;
    std::string_view recentsLabel;
    std::string_view recentsLabelZh;
};
const MacMediaFolderInfo& info(MacMediaFolder folder);

// The kind of a file judged from its extension. `all` and `filesOnly` are only filters.
enum class MacFileCategory : uint8_t { all, filesOnly, document, image, video, audio, archive, other };

template <>
struct EnumInfo<MacFileCategory> {
    static constexpr std::array all = {MacFileCategory::all,      MacFileCategory::filesOnly,
                                       MacFileCategory::document, MacFileCategory::image,
                                       MacFileCategory::video,    MacFileCategory::audio,
                                       MacFileCategory::archive,  MacFileCategory::other};
    static constexpr std::array<std::string_view, 8> raw = {"all",   "files", "document", "image",
                                                            "video", "audio", "archive",  "other"};
};

struct MacFileCategoryInfo {
    std::string_view label;
    std::string_view labelZh;
};
const MacFileCategoryInfo& info(MacFileCategory category);

// Lower-case extensions without the dot; disjoint sets built once on first use.
const std::unordered_set<std::string_view>& documentExtensions();
const std::unordered_set<std::string_view>& imageExtensions();
const std::unordered_set<std::string_view>& videoExtensions();
const std::unordered_set<std::string_view>& audioExtensions();
const std::unordered_set<std::string_view>& archiveExtensions();

// The category of an extension (not a file name: "report.pdf" is `other`). Dots and blanks at either end
// are ignored and letter case does not matter. Never `all` or `filesOnly`.
MacFileCategory fileCategoryFromExtension(std::string_view fileExtension);
// Whether a file of `category` passes `filter`: `all` passes everything, `filesOnly` all but images.
bool matches(MacFileCategory filter, MacFileCategory category);

// One picture of the media catalogue. `modifiedAt` is seconds since 1970.
struct MacMediaItemInfo {
    std::string id;
    std::string name;
    MacMediaFolder folder = MacMediaFolder::all;
    std::string folderLabel;
    int64_t width = 0;
    int64_t height = 0;
    int64_t byteCount = 0;
    double modifiedAt = 0;
    std::string mimeType;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &MacMediaItemInfo::id),
            field("name", &MacMediaItemInfo::name),
            field("folder", &MacMediaItemInfo::folder),
            field("folder_label", &MacMediaItemInfo::folderLabel),
            field("width", &MacMediaItemInfo::width),
            field("height", &MacMediaItemInfo::height),
            field("byte_count", &MacMediaItemInfo::byteCount),
            field("modified_at", &MacMediaItemInfo::modifiedAt),
            field("mime_type", &MacMediaItemInfo::mimeType),
        };
    }
    bool operator==(const MacMediaItemInfo& other) const { return modelEqual(*this, other); }
};

struct MacMediaListResponse {
    bool ok = false;
    std::vector<MacMediaItemInfo> items;
    // A MacMediaFolder raw value.
    std::string folder;
    int64_t totalCount = 0;
    std::optional<std::vector<std::string>> deniedFolders;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &MacMediaListResponse::ok),
            field("items", &MacMediaListResponse::items),
            field("folder", &MacMediaListResponse::folder),
            field("total_count", &MacMediaListResponse::totalCount),
            field("denied_folders", &MacMediaListResponse::deniedFolders),
            field("error", &MacMediaListResponse::error),
        };
    }
    bool operator==(const MacMediaListResponse& other) const { return modelEqual(*this, other); }
};

// Puts chosen pictures on the clipboard and, if asked, pastes them.
struct MacMediaDeliverRequest {
    std::vector<std::string> ids;
    bool paste = false;

    static constexpr auto jsonFields() {
        return std::tuple{field("ids", &MacMediaDeliverRequest::ids),
                          field("paste", &MacMediaDeliverRequest::paste)};
    }
    bool operator==(const MacMediaDeliverRequest& other) const { return modelEqual(*this, other); }
};

// One document of the file catalogue. `modifiedAt` is seconds since 1970.
struct MacFileItemInfo {
    std::string id;
    std::string name;
    std::string fileExtension;
    MacFileCategory category = MacFileCategory::other;
    MacMediaFolder folder = MacMediaFolder::all;
    std::string folderLabel;
    int64_t byteCount = 0;
    double modifiedAt = 0;
    std::string mimeType;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &MacFileItemInfo::id),
            field("name", &MacFileItemInfo::name),
            field("file_ext", &MacFileItemInfo::fileExtension),
            field("category", &MacFileItemInfo::category),
            field("folder", &MacFileItemInfo::folder),
            field("folder_label", &MacFileItemInfo::folderLabel),
            field("byte_count", &MacFileItemInfo::byteCount),
            field("modified_at", &MacFileItemInfo::modifiedAt),
            field("mime_type", &MacFileItemInfo::mimeType),
        };
    }
    bool operator==(const MacFileItemInfo& other) const { return modelEqual(*this, other); }
};

struct MacFilesListResponse {
    bool ok = false;
    std::vector<MacFileItemInfo> items;
    // A MacMediaFolder raw value or a subfolder identifier; plain text, so any string reads.
    std::string folder;
    // Raw value of the category filter applied; plain text.
    std::string category;
    int64_t totalCount = 0;
    std::optional<std::vector<std::string>> deniedFolders;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &MacFilesListResponse::ok),
            field("items", &MacFilesListResponse::items),
            field("folder", &MacFilesListResponse::folder),
            field("category", &MacFilesListResponse::category),
            field("total_count", &MacFilesListResponse::totalCount),
            field("denied_folders", &MacFilesListResponse::deniedFolders),
            field("error", &MacFilesListResponse::error),
        };
    }
    bool operator==(const MacFilesListResponse& other) const { return modelEqual(*this, other); }
};

struct MacFilesDeliverRequest {
    std::vector<std::string> ids;
    bool paste = false;

    static constexpr auto jsonFields() {
        return std::tuple{field("ids", &MacFilesDeliverRequest::ids),
                          field("paste", &MacFilesDeliverRequest::paste)};
    }
    bool operator==(const MacFilesDeliverRequest& other) const { return modelEqual(*this, other); }
};

// One folder of the document browser: a root (id is a MacMediaFolder raw value) or a subfolder.
struct MacFolderEntry {
    std::string id;
    std::string name;
    MacMediaFolder parentFolder = MacMediaFolder::all;
    std::string pathLabel;
    bool isRoot = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &MacFolderEntry::id),
            field("name", &MacFolderEntry::name),
            field("parent_folder", &MacFolderEntry::parentFolder),
            field("path_label", &MacFolderEntry::pathLabel),
            field("is_root", &MacFolderEntry::isRoot),
        };
    }
    bool operator==(const MacFolderEntry& other) const { return modelEqual(*this, other); }
};

struct MacFoldersListResponse {
    bool ok = false;
    std::vector<MacFolderEntry> folders;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &MacFoldersListResponse::ok),
            field("folders", &MacFoldersListResponse::folders),
            field("error", &MacFoldersListResponse::error),
        };
    }
    bool operator==(const MacFoldersListResponse& other) const { return modelEqual(*this, other); }
};

}  // namespace tavlin

template <>
struct std::hash<tavlin::MacMediaItemInfo> : tavlin::JSONModelHash<tavlin::MacMediaItemInfo> {};
template <>
struct std::hash<tavlin::MacFileItemInfo> : tavlin::JSONModelHash<tavlin::MacFileItemInfo> {};
template <>
struct std::hash<tavlin::MacFolderEntry> : tavlin::JSONModelHash<tavlin::MacFolderEntry> {};
