#include "TavlinMac/media/camera/camera_diagnostics.h"

namespace tavlin {

CameraDiagnostics::CameraDiagnostics(std::shared_ptr<Clock> clock, Writer writer)
    : clock_(std::move(clock)), writer_(std::move(writer)) {
    if (!writer_)
        writer_ = [](Logger::Level level, std::string_view message) {
            logFor("WirelessCamera").write(level, message);
        };
}

uint64_t CameraDiagnostics::uptimeNs() const {
    const double seconds = clock_->monotonic();
    return seconds <= 0 ? 0 : uint64_t(seconds * 1e9);
}

void CameraDiagnostics::logThrottled(std::string_view tag, uint64_t intervalNs, Logger::Level level,
                                     std::string_view message) {
    const uint64_t now = uptimeNs();
    const bool write = lastWritten_.withLock([&](auto& times) {
        auto found = times.find(tag);
        if (found != times.end() && found->second <= now && now - found->second < intervalNs) return false;
        if (found == times.end())
            times.emplace(std::string(tag), now);
        else
            found->second = now;
        return true;
    });
    if (write) writer_(level, message);
}

void CameraDiagnostics::log(Logger::Level level, std::string_view message) {
    writer_(level, message);
}

}  // namespace tavlin
