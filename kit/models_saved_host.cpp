#include "kit/models_saved_host.h"

#include <algorithm>

#include "base/strings.h"

namespace tavlin {

std::string SavedHost::displayName() const {
    if (customAlias) {
        const std::string_view alias = trimmedText(*customAlias);
        if (!alias.empty()) return std::string(alias);
    }
    return name;
}

bool SavedHost::supports(std::string_view capability) const {
    return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

std::string SavedHost::urlHost(std::string_view host) {
    const std::string_view text = trimmedText(host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return std::string(text);
    if (text.find(':') == std::string_view::npos) return std::string(text);
    std::string out = "[";
    for (char c : text) {
        if (c == '%') {
            out += "%25";
        } else {
            out += c;
        }
    }
    out += ']';
    return out;
}

std::string SavedHost::baseURL() const {
    return "http://" + urlHost(host) + ":" + std::to_string(tcpPort);
}

}  // namespace tavlin
