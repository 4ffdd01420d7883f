#include "platform/privileged_runner.h"

#include <vector>

namespace tavlin::platform {

namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool isMarker(std::string_view line) {
    return line == PrivilegedRunner::okMarker ||
           line.substr(0, PrivilegedRunner::errorMarker.size()) == PrivilegedRunner::errorMarker;
}

}  // namespace

bool PrivilegedRunner::reportsSuccess(std::string_view output) {
    const auto all = lines(output);
    return !all.empty() && all.back() == okMarker;
}

std::optional<std::string> PrivilegedRunner::scriptStatusIn(std::string_view output) {
    const size_t at = output.find(errorMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string status;
    for (size_t i = at + errorMarker.size(); i < output.size(); ++i) {
        const char c = output[i];
        if ((c < '0' || c > '9') && c != '-') break;
        status.push_back(c);
    }
    if (status.empty()) return std::nullopt;
    return status;
}

std::string PrivilegedResult::lastScriptLine() const {
    const auto all = lines(output);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!it->empty() && !isMarker(*it)) return std::string(*it);
    return {};
}

std::string_view privilegedWord(PrivilegedOutcome outcome) {
    switch (outcome) {
        case PrivilegedOutcome::ok:
            return "ok";
        case PrivilegedOutcome::cancelled:
            return "cancelled";
        case PrivilegedOutcome::authDenied:
            return "auth_denied";
        case PrivilegedOutcome::authUnavailable:
            return "auth_unavailable";
        case PrivilegedOutcome::execFailed:
            return "exec_failed";
        case PrivilegedOutcome::scriptFailed:
            return "script_failed";
    }
    return "exec_failed";
}

}  // namespace tavlin::platform
