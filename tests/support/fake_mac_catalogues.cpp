#include "tests/support/fake_mac_catalogues.h"

#include <set>
#include <sstream>
#include <utility>

#include "kit/enum_support.h"

namespace tavlin {

namespace {

std::string joined(const std::vector<std::string>& ids) {
    std::string line;
    for (const std::string& id : ids) line += (line.empty() ? "" : ",") + id;
    return line;
}

}  // namespace

std::string catalogueNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void ScriptedCatalogueFiles::addFile(const std::string& id, std::filesystem::path url) {
    files_.withLock([&](auto& files) { files[id] = std::move(url); });
}

std::vector<std::filesystem::path> ScriptedCatalogueFiles::resolve(
    const std::vector<std::string>& ids) const {
    const auto files = files_.snapshot();
    std::vector<std::filesystem::path> urls;
    std::set<std::string> seen;
    for (const std::string& id : ids) {
        const auto file = files.find(id);
        if (file != files.end() && seen.insert(id).second) urls.push_back(file->second);
    }
    return urls;
}

void RecordingMacMediaService::record(std::string line) {
    calls_.withLock([&](auto& calls) { calls.push_back(std::move(line)); });
}

void RecordingMacMediaService::clearCalls() {
    calls_.withLock([](auto& calls) { calls.clear(); });
}

MacMediaService::ListResult RecordingMacMediaService::list(MacMediaFolder folder, int64_t limit) {
    record("media.list " + std::string(rawValue(folder)) + " " + std::to_string(limit));
    return listed.snapshot();
}

std::optional<std::string> RecordingMacMediaService::thumbnailJPEG(const std::string& id, int64_t maxPixel,
                                                                   double quality) {
    record("media.thumb " + id + " " + std::to_string(maxPixel) + " " + catalogueNumber(quality));
    const auto all = thumbnails.snapshot();
    const auto found = all.find(id);
    if (found == all.end()) return std::nullopt;
    return found->second;
}

std::optional<MacMediaService::OriginalImage> RecordingMacMediaService::originalImage(const std::string& id) {
    record("media.original " + id);
    const auto all = originals.snapshot();
    const auto found = all.find(id);
    if (found == all.end()) return std::nullopt;
    return found->second;
}

std::vector<std::filesystem::path> RecordingMacMediaService::resolveURLs(
    const std::vector<std::string>& ids) {
    record("media.resolve " + joined(ids));
    return files.resolve(ids);
}

void RecordingMacFileService::record(std::string line) {
    calls_.withLock([&](auto& calls) { calls.push_back(std::move(line)); });
}

void RecordingMacFileService::clearCalls() {
    calls_.withLock([](auto& calls) { calls.clear(); });
}

MacFileService::ListResult RecordingMacFileService::list(MacMediaFolder folder,
                                                         const std::optional<std::string>& folderID,
                                                         MacFileCategory category, int64_t limit) {
    record("files.list " + std::string(rawValue(folder)) + " " + folderID.value_or("none") + " " +
           std::string(rawValue(category)) + " " + std::to_string(limit));
    return listed.snapshot();
}

std::vector<MacFolderEntry> RecordingMacFileService::folders() {
    record("files.folders");
    return folderList.snapshot();
}

void RecordingMacFileService::thumbnail(const std::string& id, int64_t maxPixel, double quality,
                                        std::function<void(std::optional<std::string>)> completion) {
    record("files.thumb " + id + " " + std::to_string(maxPixel) + " " + catalogueNumber(quality));
    const auto all = thumbnails.snapshot();
    const auto found = all.find(id);
    completion(found == all.end() ? std::nullopt : std::optional<std::string>(found->second));
}

std::vector<std::filesystem::path> RecordingMacFileService::resolveURLs(const std::vector<std::string>& ids) {
    record("files.resolve " + joined(ids));
    return files.resolve(ids);
}

MacFileService::StreamRawFileResult RecordingMacFileService::openRawStream(const std::string& id,
                                                                           int64_t maxBytes) {
    record("files.raw " + id + " " + std::to_string(maxBytes));
    return {StreamRawFileResult::notFound{}};
}

}  // namespace tavlin
