#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/logger.h"

namespace tavlin {

// The camera bridge's log lines, with the per-tag rate limit of the frame path.
class CameraDiagnostics {
  public:
    using Writer = std::function<void(Logger::Level, std::string_view)>;

    static constexpr uint64_t frameIntervalNs = 2'000'000'000;

    // Without a writer the lines go to the system log under the bridge's category.
    explicit CameraDiagnostics(std::shared_ptr<Clock> clock, Writer writer = nullptr);

    // Writes the line unless the same tag was written less than `intervalNs` ago.
    void logThrottled(std::string_view tag, uint64_t intervalNs, Logger::Level level,
                      std::string_view message);
    // A line that is never held back.
    void log(Logger::Level level, std::string_view message);

    uint64_t uptimeNs() const;

  private:
    std::shared_ptr<Clock> clock_;
    Writer writer_;
    Guarded<std::map<std::string, uint64_t, std::less<>>> lastWritten_;
};

}  // namespace tavlin
