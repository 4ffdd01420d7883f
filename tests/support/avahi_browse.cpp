#include "tests/support/avahi_browse.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <thread>

namespace tavlin {

namespace {

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

// avahi-browse writes a name byte outside printable ASCII, "." or "\" as "\DDD" or "\c".
std::string unescapeName(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3)));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// "\"a=1\" \"b=2\"" → {"a=1", "b=2"}
std::vector<std::string> parseTXT(const std::string& text) {
    std::vector<std::string> items;
    std::optional<std::string> current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!current) {
            if (c == '"') current.emplace();
        } else if (c == '\\' && i + 1 < text.size()) {
            *current += text[++i];
        } else if (c == '"') {
            items.push_back(*current);
            current.reset();
        } else {
            *current += c;
        }
    }
    return items;
}

// Resolved services of a type: lines "=;iface;proto;name;type;domain;host;address;port;txt".
}  // namespace

std::vector<BrowsedService> browse(const std::string& type) {
    std::vector<BrowsedService> found;
    std::string output = runCommand("avahi-browse -rpt " + type + " 2>/dev/null");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("=;")) continue;
        std::vector<std::string> fields;
        size_t from = 0;
        while (fields.size() < 9) {
            size_t semicolon = line.find(';', from);
            if (semicolon == std::string::npos) break;
            fields.push_back(line.substr(from, semicolon - from));
            from = semicolon + 1;
        }
        if (fields.size() < 9) continue;
        found.push_back({unescapeName(fields[3]), static_cast<uint16_t>(std::stoi(fields[8])),
                         parseTXT(line.substr(from))});
    }
    return found;
}

std::optional<BrowsedService> browseFor(const std::string& type, const std::string& name) {
    for (BrowsedService& service : browse(type)) {
        if (service.name == name) return service;
    }
    return std::nullopt;
}

std::optional<BrowsedService> browseUntil(
    const std::string& type, const std::string& name,
    const std::function<bool(const std::optional<BrowsedService>&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + avahiBrowsePatience;
    std::optional<BrowsedService> service = browseFor(type, name);
    while (!done(service) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        service = browseFor(type, name);
    }
    return service;
}

}  // namespace tavlin
