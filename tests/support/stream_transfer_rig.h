#pragma once

// The HTTP engine with the streamed upload and raw download handlers installed, over loopback, with
// a paired simulated phone, a fake document catalogue, a simulated disk capacity and a record of the
// sensitive activity and clipboard calls.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/http/http_upload.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "tests/support/fake_file_catalogue.h"
#include "tests/support/fake_request_authenticator.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_router.h"

namespace tavlin {

class StreamTransferRig {
  public:
    struct ClipboardCall {
        std::filesystem::path path;
        std::string mimeType;
        bool copy = false;  // copyFileToPasteboard; otherwise fileKind
    };

    // Downloads come from fileService when given, else from the fake catalogue.
    explicit StreamTransferRig(HttpTimeouts timeouts = {.headReceive = 5.0, .bodyReceive = 5.0, .send = 5.0},
                               std::shared_ptr<MacFileService> fileService = nullptr);

    TempDir home{"tavlin-transfer"};
    std::filesystem::path uploadDirectory = home.path() / "Downloads" / "Tavlin";
    std::filesystem::path catalogueDirectory = home.path() / "Documents";
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000.0);
    std::shared_ptr<FakeRequestAuthenticator> store = std::make_shared<FakeRequestAuthenticator>();
    std::shared_ptr<TestRouter> router = std::make_shared<TestRouter>();
    std::shared_ptr<FakeFileCatalogue> catalogue = std::make_shared<FakeFileCatalogue>();
    std::shared_ptr<StreamTransferHandlers> handlers;
    std::unique_ptr<TestHttpServer> server;
    SimulatedPhone phone{"phone-1", clock};

    // The simulated free capacity of the upload volume; nothing: it cannot be read.
    Guarded<std::optional<int64_t>> capacity{int64_t{1} << 40};
    Guarded<bool> allowBrowsing{true};
    // The kind word the clipboard reports, and whether its copy works.
    Guarded<UploadClipboardResult> clipboardAnswer{UploadClipboardResult{"image", true, std::nullopt}};

    int fileUploads() const { return fileUploads_.snapshot(); }
    int fileAccesses() const { return fileAccesses_.snapshot(); }
    std::vector<ClipboardCall> clipboardCalls() const { return clipboardCalls_.snapshot(); }

    // Every entry of the upload directory, by name; none when it does not exist.
    std::vector<std::string> uploadedNames() const;
    // Every path below home, for checking that nothing landed outside the upload directory.
    std::vector<std::filesystem::path> everythingBelowHome() const;
    // A connection to the server; false when it cannot be made.
    bool reconnect() { return phone.connect(server->port()); }

  private:
    Guarded<int> fileUploads_;
    Guarded<int> fileAccesses_;
    Guarded<std::vector<ClipboardCall>> clipboardCalls_;
};

// The error text of a JSON answer, or a note saying why there is none.
std::string jsonError(const std::optional<PhoneResponse>& response);

}  // namespace tavlin
