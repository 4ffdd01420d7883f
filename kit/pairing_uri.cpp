#include "kit/pairing_uri.h"

#include <charconv>
#include <map>

#include "base/strings.h"
#include "kit/constants.h"
#include "kit/track_config.h"
#include "kit/uri_text.h"

namespace tavlin {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

void appendPercentEncoded(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char c : text) {
        if (isURIUnreserved(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
}

struct ParsedURL {
    std::string scheme;
    std::string host;
    std::string_view query;
    bool hasQuery = false;
};

// Just enough of RFC 3986 for an absolute URL with an authority; none for a text that is not one.
std::optional<ParsedURL> parseURL(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isValidScheme(text.substr(0, colon))) return std::nullopt;
    ParsedURL url;
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    std::string_view fragment;
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
        if (!isValidURIComponent(fragment, ":@/?")) return std::nullopt;
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = rest.substr(question + 1);
        url.hasQuery = true;
        rest = rest.substr(0, question);
        if (!isValidURIComponent(url.query, ":@/?")) return std::nullopt;
    }
    // Without "//" there is no authority and so no host.
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (!isValidURIComponent(path, ":@/")) return std::nullopt;

    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        if (!isValidURIComponent(authority.substr(0, at), ":")) return std::nullopt;
        authority.remove_prefix(at + 1);
    }
    std::string_view hostPart = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        hostPart = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
        if (!isValidURIComponent(hostPart.substr(1, hostPart.size() - 2), ":")) return std::nullopt;
    } else {
        if (const std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
            hostPart = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        if (!isValidURIComponent(hostPart, "")) return std::nullopt;
    }
    for (char c : port) {
        if (!isDigit(c)) return std::nullopt;
    }
    auto host = percentDecodedURIComponent(hostPart);
    if (!host) return std::nullopt;
    url.host = std::move(*host);
    return url;
}

// Name to value, in order of appearance: a later parameter replaces an earlier one; one without "=" is
// skipped. None when a name or value does not decode to UTF-8.
std::optional<std::map<std::string, std::string, std::less<>>> queryParameters(std::string_view query) {
    std::map<std::string, std::string, std::less<>> params;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        if (const std::size_t eq = item.find('='); eq != std::string_view::npos) {
            auto name = percentDecodedURIComponent(item.substr(0, eq));
            auto value = percentDecodedURIComponent(item.substr(eq + 1));
            if (!name || !value) return std::nullopt;
            params[std::move(*name)] = std::move(*value);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return params;
}

// An optional sign and decimal digits within the 64-bit range, then 1 to 65535 (so any minus fails).
std::optional<uint16_t> parsePort(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative || value < 1 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::string PairingURI::uriString(std::string_view scheme) const {
    if (!isValidScheme(scheme)) return {};
    std::string out(scheme);
    out += "://";
    out += CVConstants::pairingURIHost;
    out += '?';
    const auto add = [&out](std::string_view name, std::string_view value) {
        if (out.back() != '?') out += '&';
        out += name;
        out += '=';
        appendPercentEncoded(out, value);
    };
    add("c", code);
    add("h", host);
    add("p", std::to_string(tcpPort));
    if (udpPort) add("u", std::to_string(*udpPort));
    add("n", macName);
    add("os", info(platform).uriID);
    if (certFingerprint && !certFingerprint->empty()) add("fp", *certFingerprint);
    return out;
}

std::optional<std::string> PairingURI::url() const {
    std::string text = uriString(TLTrackConfig::current().pairingURIScheme);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<PairingURI> PairingURI::parse(std::string_view text, std::string_view expectedScheme) {
    const auto url = parseURL(trimmedText(text));
    if (!url || asciiLowercased(url->scheme) != asciiLowercased(expectedScheme)) return std::nullopt;
    if (asciiLowercased(url->host) != CVConstants::pairingURIHost) return std::nullopt;
    const auto params = queryParameters(url->query);
    if (!params) return std::nullopt;
    const auto get = [&params](std::string_view name) -> std::optional<std::string_view> {
        if (auto it = params->find(name); it != params->end()) return std::string_view(it->second);
        return std::nullopt;
    };

    PairingURI out;
    const auto c = get("c");
    const auto code = (c && !c->empty()) ? c : get("t");
    if (!code || code->empty()) return std::nullopt;
    out.code = std::string(*code);

    const auto host = get("h");
    if (!host || host->empty()) return std::nullopt;
    out.host = std::string(*host);

    const auto tcp = get("p");
    if (!tcp) return std::nullopt;
    const auto tcpPort = parsePort(*tcp);
    if (!tcpPort) return std::nullopt;
    out.tcpPort = *tcpPort;

    if (const auto udp = get("u"); udp && !udp->empty()) {
        out.udpPort = parsePort(*udp);
        if (!out.udpPort) return std::nullopt;
    }

    out.platform = parseLenientHostPlatform(get("os")).value_or(HostPlatform::macOS);
    const auto name = get("n");
    out.macName =
        (name && !name->empty()) ? std::string(*name) : std::string(info(out.platform).localizedName(false));
    if (const auto fp = get("fp"); fp && !fp->empty()) out.certFingerprint = std::string(*fp);
    return out;
}

std::optional<PairingURI> PairingURI::parse(std::string_view text) {
    return parse(text, TLTrackConfig::current().pairingURIScheme);
}

uint16_t PairingURI::effectiveUDPPort() const {
    if (udpPort) return *udpPort;
    if (tcpPort == 65535) return TLTrackConfig::current().udpPort;
    return static_cast<uint16_t>(tcpPort + 1);
}

}  // namespace tavlin
