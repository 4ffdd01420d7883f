#include "tests/support/stream_transfer_rig.h"

#include <algorithm>

namespace tavlin {

StreamTransferRig::StreamTransferRig(HttpTimeouts timeouts, std::shared_ptr<MacFileService> fileService) {
    std::filesystem::create_directories(catalogueDirectory);
    StreamTransferDependencies deps;
    deps.uploadDirectory = uploadDirectory;
    deps.macFileService = fileService ? std::move(fileService) : catalogue;
    deps.allowRemoteFileBrowsing = [this] { return allowBrowsing.snapshot(); };
    deps.onFileUpload = [this] { fileUploads_.withLock([](int& n) { ++n; }); };
    deps.onFileAccess = [this] { fileAccesses_.withLock([](int& n) { ++n; }); };
    deps.fileKind = [this](const std::filesystem::path& path, const std::string& mimeType) {
        clipboardCalls_.withLock([&](auto& calls) { calls.push_back({path, mimeType, false}); });
        return clipboardAnswer.snapshot().kind;
    };
    deps.copyFileToPasteboard = [this](const std::filesystem::path& path, const std::string& mimeType) {
        clipboardCalls_.withLock([&](auto& calls) { calls.push_back({path, mimeType, true}); });
        return clipboardAnswer.snapshot();
    };
    deps.availableCapacity = [this](const std::filesystem::path&) { return capacity.snapshot(); };
    handlers = std::make_shared<StreamTransferHandlers>(std::move(deps));
    server = std::make_unique<TestHttpServer>(
        HttpEngineDependencies{store, router, clock, nullptr, nullptr, handlers},
        HttpEngineSettings{timeouts, {}});
    phone.pairWith(*store);
}

std::vector<std::string> StreamTransferRig::uploadedNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(uploadDirectory, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::filesystem::path> StreamTransferRig::everythingBelowHome() const {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string jsonError(const std::optional<PhoneResponse>& response) {
    if (!response) return "(no response)";
    const auto json = response->json();
    if (!json.is_object() || !json.contains("error") || !json["error"].is_string()) return "(no error)";
    return json["error"].get<std::string>();
}

}  // namespace tavlin
