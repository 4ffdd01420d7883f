#include "TavlinMac/clipboard/file_delivery.h"

#include <utility>

#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/inline_route_context.h"
#include "TavlinMac/services/app_catalog_service.h"
#include "base/clock.h"
#include "base/strings.h"

namespace tavlin {

namespace {

std::string failureText(const std::optional<std::string>& error, const std::string& fallback) {
    return error && !error->empty() ? *error : fallback;
}

// Whether the keystroke was posted.
bool settleAndPaste(const FileDeliverySteps& steps, double pause) {
    steps.clock->sleep(pause);
    return steps.pressPaste();
}

// Each file alone on the clipboard, then its own command-V; the count is of the files pasted.
FileDeliveryOutcome pasteOneByOne(const FileDeliverySteps& steps, const FileDeliveryWriters& writers,
                                  const std::vector<std::filesystem::path>& urls) {
    static const std::shared_ptr<ClipboardService> standIn = std::make_shared<ClipboardService>();
    ClipboardService& clipboard = steps.clipboard ? *steps.clipboard : *standIn;
    FileDeliveryOutcome outcome;
    std::optional<std::string> lastError;
    for (size_t index = 0; index < urls.size(); ++index) {
        const ClipboardService::CopyResult copy = clipboard.copyFileToPasteboard(urls[index], "");
        if (!copy.ok) {
            lastError = copy.error;
            continue;
        }
        if (!settleAndPaste(steps, file_delivery::settleBeforeEachPaste)) {
            // No keystroke reaches the application: the rest would not either.
            outcome.pasteUnavailable = true;
            break;
        }
        ++outcome.count;
        steps.clock->sleep(index + 1 < urls.size() ? file_delivery::pauseBetweenFiles
                                                   : file_delivery::pauseAfterLastFile);
    }
    // The clipboard ends up holding the whole set, whatever the single copies did.
    (void)writers.bulk(urls);
    if (outcome.count == 0 && !outcome.pasteUnavailable)
        outcome.failure = errorReply(500, failureText(lastError, writers.singleFailure));
    return outcome;
}

}  // namespace

FileDeliverySteps fileDeliverySteps(const InlineRouteContext& context) {
    const std::shared_ptr<InjectionEngine> engine = context.engine;
    FileDeliverySteps steps;
    steps.clock = context.clock ? context.clock : engine->clock();
    steps.clipboard = context.clipboardOrStandIn();
    steps.pressPaste = [engine] { return engine->paste(); };
    steps.frontIsFileManager = [engine, catalog = context.catalogOrStandIn()] {
        const std::optional<RunningApplication> front = engine->workspace()->frontmostApplication();
        return front && isFileManagerID(front->identifier, catalog->fileManagerID());
    };
    return steps;
}

FileDeliveryWriters fileCopyWriters(std::shared_ptr<ClipboardService> clipboard, std::string bulkFailure) {
    FileDeliveryWriters writers;
    writers.single = [clipboard](const std::filesystem::path& url) {
        ClipboardService::CopyResult copy = clipboard->copyFileToPasteboard(url, "");
        return ClipboardService::WriteResult{copy.ok, std::move(copy.error)};
    };
    writers.bulk = [clipboard](const std::vector<std::filesystem::path>& urls) {
        return clipboard->writeFileReferences(urls);
    };
    writers.singleFailure = file_delivery::clipboardWriteFailed;
    writers.bulkFailure = std::move(bulkFailure);
    return writers;
}

FileDeliveryOutcome deliverFiles(const FileDeliverySteps& steps, const FileDeliveryWriters& writers,
                                 const std::vector<std::filesystem::path>& urls, bool paste) {
    FileDeliveryOutcome outcome;
    if (urls.empty()) return outcome;
    if (urls.size() > 1 && paste && !steps.frontIsFileManager()) return pasteOneByOne(steps, writers, urls);
    const bool single = urls.size() == 1;
    const ClipboardService::WriteResult written = single ? writers.single(urls.front()) : writers.bulk(urls);
    if (!written.ok) {
        outcome.failure =
            errorReply(500, failureText(written.error, single ? writers.singleFailure : writers.bulkFailure));
        return outcome;
    }
    if (paste) outcome.pasteUnavailable = !settleAndPaste(steps, file_delivery::settleBeforePaste);
    outcome.count = static_cast<int64_t>(urls.size());
    return outcome;
}

bool isFileManagerID(std::string_view frontBundleID, const std::optional<std::string>& fileManagerID) {
    const std::string front = asciiLowercased(frontBundleID);
    if (front.empty()) return false;
    return front == file_delivery::finderBundleID || (fileManagerID && front == asciiLowercased(*fileManagerID));
}

}  // namespace tavlin
