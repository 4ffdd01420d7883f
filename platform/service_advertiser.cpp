#include "platform/service_advertiser.h"

#include <cstdint>
#include <set>
#include <string_view>

namespace tavlin {

namespace {

// DNS-SD limits: a TXT item is one length byte, an instance name one DNS label, a service name 15 bytes.
constexpr size_t maxTXTItemBytes = 255;
constexpr size_t maxLabelBytes = 63;
constexpr size_t maxServiceNameBytes = 15;

bool isValidTXTKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        if (c < 0x20 || c > 0x7e || c == '=') return false;
    }
    return true;
}

// D-Bus refuses (and libdbus aborts on) strings that are not UTF-8, so names are checked first.
bool isUTF8Text(std::string_view text) {
    size_t pending = 0;    // continuation bytes still expected
    uint32_t scalar = 0;   // value decoded so far
    uint32_t minimum = 0;  // smallest scalar the sequence may encode (no overlong forms)
    for (unsigned char c : text) {
        if (pending > 0) {
            if ((c & 0xC0) != 0x80) return false;
            scalar = (scalar << 6) | (c & 0x3F);
            if (--pending == 0 &&
                (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))) {
                return false;
            }
        } else if (c == 0) {
            return false;
        } else if (c >= 0x80) {
            if ((c & 0xE0) == 0xC0) {
                pending = 1, scalar = c & 0x1F, minimum = 0x80;
            } else if ((c & 0xF0) == 0xE0) {
                pending = 2, scalar = c & 0x0F, minimum = 0x800;
            } else if ((c & 0xF8) == 0xF0) {
                pending = 3, scalar = c & 0x07, minimum = 0x10000;
            } else {
                return false;
            }
        }
    }
    return pending == 0;
}

bool isValidServiceType(std::string_view type) {
    if (!type.ends_with("._tcp") && !type.ends_with("._udp")) return false;
    std::string_view service = type.substr(0, type.size() - 5);
    if (service.size() < 2 || service.front() != '_' || service.size() - 1 > maxServiceNameBytes)
        return false;
    service.remove_prefix(1);
    if (service.front() == '-' || service.back() == '-') return false;
    for (char c : service) {
        bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> txtRecordProblem(const ServiceTXTRecord& txt) {
    std::set<std::string> seen;
    for (const ServiceTXTEntry& entry : txt) {
        if (!isValidTXTKey(entry.key)) return "invalid TXT key \"" + entry.key + "\"";
        if (!seen.insert(entry.key).second) return "duplicate TXT key \"" + entry.key + "\"";
        if (entry.key.size() + 1 + entry.value.size() > maxTXTItemBytes) {
            return "TXT item \"" + entry.key + "\" is longer than 255 bytes";
        }
    }
    return std::nullopt;
}

std::optional<std::string> serviceDescriptionProblem(const ServiceDescription& service) {
    if (service.name.empty()) return "empty service name";
    if (service.name.size() > maxLabelBytes) return "service name is longer than 63 bytes";
    if (!isUTF8Text(service.name)) return "service name is not UTF-8 text";
    if (!isValidServiceType(service.type)) return "invalid service type \"" + service.type + "\"";
    return txtRecordProblem(service.txt);
}

}  // namespace tavlin
