#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TavlinMac/services/clipboard_service.h"
#include "base/guarded.h"
#include "tests/support/fake_call_log.h"

namespace tavlin {

// A clipboard that answers reads with a scripted payload and records every call on `log`:
// "read <maxFileBytes> <maxTextBytes> <0|1>", "writeString <text>", "clear", "writeImageFile <path>",
// "writeFiles <path>|<path>…", "writeFileReferences <path>|<path>…", "copyFile <path>".
// Writes succeed unless told otherwise; each successful write moves the change count on.
class FakeClipboardService final : public ClipboardService {
  public:
    // What reads find; the data is left out when a read does not ask for it.
    void setPayload(ClipboardPayload payload);
    void setWritesSucceed(bool succeed);
    void setChangeCount(int64_t count);

    // The text of the last successful writeString, or nothing after a clear or another write.
    std::optional<std::string> text() const;
    int64_t changeCount() const;

    ClipboardPayload readPayload(int64_t maxFileBytes, int64_t maxTextBytes, bool includeData) override;
    int64_t pollChangeCount() override { return changeCount(); }
    int64_t changeCountNow() override { return changeCount(); }
    bool writeString(const std::string& text, double timeout) override;
    bool clear(double timeout) override;
    WriteResult writeImageFile(const std::filesystem::path& url) override;
    bool writeFiles(const std::vector<std::filesystem::path>& urls) override;
    WriteResult writeFileReferences(const std::vector<std::filesystem::path>& urls) override;
    CopyResult copyFileToPasteboard(const std::filesystem::path& url, const std::string& mimeType) override;

    static constexpr std::string_view refusedError = "scripted refusal";

    FakeCallLog log;

  private:
    struct State {
        ClipboardPayload payload = ClipboardPayload::empty();
        bool writesSucceed = true;
        int64_t changeCount = 1;
        std::optional<std::string> text;
    };
    // Records the call; a successful write replaces the text and moves the change count.
    bool write(std::string call, std::optional<std::string> text = std::nullopt);

    Guarded<State> state_;
};

}  // namespace tavlin
