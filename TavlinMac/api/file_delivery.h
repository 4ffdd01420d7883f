#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/http/http_response.h"
#include "TavlinMac/transport/server/services/clipboard_service.h"

namespace tavlin {

class Clock;

// Putting files on the clipboard and pasting them into the front application, as the paste route and
// the two deliver routes do. The pauses give the application time to take each clipboard before the
// next one replaces it; they run on the given clock.
namespace file_delivery {
inline constexpr double settleBeforePaste = 0.035;  // after filling the clipboard, before command-V
inline constexpr double settleBeforeEachPaste = 0.045;
inline constexpr double pauseBetweenFiles = 0.36;
inline constexpr double pauseAfterLastFile = 0.4;
// A file manager takes the whole set with one command-V; other programs get one file at a time.
inline constexpr std::string_view finderBundleID = "com.apple.finder";
inline constexpr std::string_view clipboardWriteFailed = "写入剪贴板失败";
}  // namespace file_delivery

// What the delivery calls.
struct FileDeliverySteps {
    std::shared_ptr<Clock> clock;
    // The one-by-one copies; the stand-in (every write fails) when empty.
    std::shared_ptr<ClipboardService> clipboard;
    // Command-V; returns once it was posted, false when it could not be.
    std::function<bool()> pressPaste;
    // Asks afresh whether a file manager is in front.
    std::function<bool()> frontIsFileManager;
};

// The two clipboard writes of one route: one file alone, and the whole set at once. A writer's error
// text is the reply's; when it gives none the route's own text is.
struct FileDeliveryWriters {
    std::function<ClipboardService::WriteResult(const std::filesystem::path&)> single;
    std::function<ClipboardService::WriteResult(const std::vector<std::filesystem::path>&)> bulk;
    std::string singleFailure;
    std::string bulkFailure;
};

struct FileDeliveryOutcome {
    // The error reply when nothing reached the clipboard (or, pasting, the application).
    std::optional<HTTPResponse> failure;
    // The files written and, with paste, pasted.
    int64_t count = 0;
    // A paste keystroke could not be posted: the files went to the clipboard but no further.
    bool pasteUnavailable = false;
};

// One file copied as the clipboard takes its kind (image, video or other file), several as file
// references; a single failure without a text of its own reads "写入剪贴板失败".
FileDeliveryWriters fileCopyWriters(std::shared_ptr<ClipboardService> clipboard, std::string bulkFailure);

// Delivers the files (at least one): one file through the single writer, several through the bulk
// writer, or, when pasting into a program other than a file manager, each copied alone and pasted
// before the next (a file that cannot be copied is skipped), the whole set written at the end.
FileDeliveryOutcome deliverFiles(const FileDeliverySteps& steps, const FileDeliveryWriters& writers,
                                 const std::vector<std::filesystem::path>& urls, bool paste);

// Whether the application identifier names a file manager: Finder's, or `fileManagerID` (the
// desktop's), compared without letter case.
bool isFileManagerID(std::string_view frontBundleID, const std::optional<std::string>& fileManagerID);

}  // namespace tavlin
