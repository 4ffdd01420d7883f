#pragma once

// The record of software dimming in force: which connectors' lookup tables were lowered and what they
// held before. It is written when dimming starts and removed once the ramps are back, so that a start
// after a crash, a watchdog exit or a kill puts back what the last run left dimmed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/serial_queue.h"
#include "platform/display_gamma.h"

namespace tavlin {

// One dimmed table and the ramp it had before.
struct DimmedTable {
    std::string output;  // the connector it drove, by which its table is found again
    uint32_t table = 0;  // the table that drove it then
    GammaRamp ramp;

    bool operator==(const DimmedTable&) const = default;
};

class DimmingRecord {
  public:
    static constexpr const char* fileName = "dimming.json";
    // Bounds of what a record may hold; anything beyond was not written by us.
    static constexpr size_t maxTables = 64;
    static constexpr size_t maxRampSize = 65536;
    static constexpr size_t maxFileSize = 4 << 20;

    // What a file holds: nothing when there is none; the error when it cannot be read or is no record.
    struct Contents {
        bool present = false;
        std::vector<DimmedTable> tables;
        std::optional<std::string> error;
    };

    explicit DimmingRecord(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Replaces the record (written beside it, flushed, renamed over it) or removes it. Both run in the
    // order asked on a queue of the record's own: the callers include the network threads, which do
    // no disk work.
    void save(std::vector<DimmedTable> tables);
    void discard();
    // Waits until every save and removal asked for so far is done.
    void flush() { queue_.drain(); }

    static Contents load(const std::filesystem::path& file);
    static std::string encode(const std::vector<DimmedTable>& tables);
    // None when the text is not a record within the bounds above.
    static std::optional<std::vector<DimmedTable>> decode(std::string_view text);

  private:
    std::filesystem::path file_;
    SerialQueue queue_{"dimming-record"};
};

}  // namespace tavlin
