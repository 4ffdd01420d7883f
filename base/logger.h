#pragma once

#include <string>
#include <string_view>

namespace tavlin {

// Subsystem-and-category logger writing to syslog, mirrored to stderr when stderr is a terminal
// (or TAVLIN_LOG_STDERR is set). Values that may identify a user or carry a secret go through
// redact(), which prints "<private>" unless TAVLIN_LOG_PRIVATE=1.
class Logger {
public:
    enum class Level { debug, info, notice, error, fault };

    Logger(std::string subsystem, std::string category);

    void debug(std::string_view message) const { write(Level::debug, message); }
    void info(std::string_view message) const { write(Level::info, message); }
    void notice(std::string_view message) const { write(Level::notice, message); }
    void error(std::string_view message) const { write(Level::error, message); }
    void fault(std::string_view message) const { write(Level::fault, message); }

    void write(Level level, std::string_view message) const;

    static std::string redact(std::string_view value);

    // The program's own subsystem; every logger of the program uses it unless a component names another.
    static constexpr std::string_view programSubsystem = "com.oxenfold.tavlin.mac";

private:
    std::string subsystem_;
    std::string category_;
};

// The logger of one category under the program's subsystem, made once and kept for the process.
const Logger& logFor(std::string_view category);

}  // namespace tavlin
