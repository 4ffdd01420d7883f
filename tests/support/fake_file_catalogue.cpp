#include "tests/support/fake_file_catalogue.h"

#include <fstream>

namespace tavlin {

void FakeFileCatalogue::add(const std::string& id, Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(id, std::move(entry));
}

std::filesystem::path FakeFileCatalogue::addFile(const std::string& id,
                                                 const std::filesystem::path& directory,
                                                 const std::string& fileName, const std::string& content,
                                                 const std::string& mimeType) {
    // Stored under the id so that any display name, however hostile, can be handed out.
    const std::filesystem::path path =
        directory / ("catalogue-" + std::to_string(std::hash<std::string>{}(id)));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    add(id, Entry{path, mimeType, fileName});
    return path;
}

MacFileService::StreamRawFileResult FakeFileCatalogue::openRawStream(const std::string& id,
                                                                     int64_t maxBytes) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        lookups_.push_back({id, maxBytes});
        auto it = entries_.find(id);
        if (it == entries_.end()) return {StreamRawFileResult::notFound{}};
        entry = it->second;
    }
    std::error_code ec;
    const int64_t size =
        entry.size ? *entry.size : static_cast<int64_t>(std::filesystem::file_size(entry.url, ec));
    if (ec && !entry.size) return {StreamRawFileResult::notFound{}};
    if (size > maxBytes) return {StreamRawFileResult::tooLarge{maxBytes}};
    return {StreamRawFileResult::file{entry.url, size, entry.mimeType, entry.fileName, entry.stagedCopy}};
}

std::vector<FakeFileCatalogue::Lookup> FakeFileCatalogue::lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

}  // namespace tavlin
