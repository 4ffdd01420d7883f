#include "base/logger.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/syslog_identity.h"

namespace tavlin {

namespace {

bool mirrorToStderr() {
    static const bool mirror = isatty(STDERR_FILENO) || std::getenv("TAVLIN_LOG_STDERR") != nullptr;
    return mirror;
}

bool showPrivate() {
    static const bool show = [] {
        const char* v = std::getenv("TAVLIN_LOG_PRIVATE");
        return v != nullptr && std::string_view(v) == "1";
    }();
    return show;
}

int priorityOf(Logger::Level level) {
    switch (level) {
        case Logger::Level::debug: return LOG_DEBUG;
        case Logger::Level::info: return LOG_INFO;
        case Logger::Level::notice: return LOG_NOTICE;
        case Logger::Level::error: return LOG_ERR;
        case Logger::Level::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::write(Level level, std::string_view message) const {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(syslogIdentifier, LOG_PID, LOG_USER); });
    syslog(priorityOf(level), "[%s:%s] %.*s", subsystem_.c_str(), category_.c_str(),
           static_cast<int>(message.size()), message.data());
    if (mirrorToStderr()) {
        std::fprintf(stderr, "[%s:%s] %.*s\n", subsystem_.c_str(), category_.c_str(),
                     static_cast<int>(message.size()), message.data());
    }
}

const Logger& logFor(std::string_view category) {
    static std::mutex mutex;
    static std::map<std::string, Logger, std::less<>> loggers;
    std::lock_guard lock(mutex);
    auto it = loggers.find(category);
    if (it == loggers.end()) {
        it = loggers.emplace(std::string(category), Logger(std::string(Logger::programSubsystem), std::string(category)))
                 .first;
    }
    return it->second;
}

std::string Logger::redact(std::string_view value) {
    if (showPrivate()) return std::string(value);
    return "<private>";
}

}  // namespace tavlin
