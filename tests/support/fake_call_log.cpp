#include "tests/support/fake_call_log.h"

#include <algorithm>
#include <utility>

namespace tavlin {

void FakeCallLog::record(std::string line) {
    lines_.withLock([&](std::vector<std::string>& lines) { lines.push_back(std::move(line)); });
}

std::vector<std::string> FakeCallLog::lines() const {
    return lines_.snapshot();
}

std::vector<std::string> FakeCallLog::linesStartingWith(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
}

bool FakeCallLog::contains(std::string_view line) const {
    return count(line) > 0;
}

size_t FakeCallLog::count(std::string_view line) const {
    auto all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
}

void FakeCallLog::clear() {
    lines_.withLock([](std::vector<std::string>& lines) { lines.clear(); });
}

}  // namespace tavlin
