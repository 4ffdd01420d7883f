#include "platform/user_defaults.h"

#include <charconv>
#include <cmath>

namespace tavlin {

int64_t UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto* i = std::get_if<int64_t>(&*value)) return *i;
    if (auto* d = std::get_if<double>(&*value)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e18)
            return static_cast<int64_t>(*d);
    }
    return 0;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto* b = std::get_if<bool>(&*value)) return *b;
    return std::nullopt;
}

std::optional<DefaultsValue> MemoryUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void MemoryUserDefaults::set(const std::string& key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

void MemoryUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

std::string encodeDefaultsValue(const DefaultsValue& value) {
    struct Encoder {
        std::string operator()(bool b) const { return b ? "b:true" : "b:false"; }
        std::string operator()(int64_t i) const { return "i:" + std::to_string(i); }
        std::string operator()(double d) const {
            char buffer[64];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
            return "d:" + std::string(buffer, result.ptr);
        }
        std::string operator()(const std::string& s) const { return "s:" + s; }
    };
    return std::visit(Encoder{}, value);
}

std::optional<DefaultsValue> decodeDefaultsValue(const std::string& text) {
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    const std::string body = text.substr(2);
    const char* first = body.data();
    const char* last = body.data() + body.size();
    switch (text[0]) {
        case 'b':
            if (body == "true") return DefaultsValue(true);
            if (body == "false") return DefaultsValue(false);
            return std::nullopt;
        case 'i': {
            int64_t i = 0;
            auto result = std::from_chars(first, last, i);
            if (body.empty() || result.ec != std::errc() || result.ptr != last) return std::nullopt;
            return DefaultsValue(i);
        }
        case 'd': {
            double d = 0;
            auto result = std::from_chars(first, last, d);
            if (body.empty() || result.ec != std::errc() || result.ptr != last) return std::nullopt;
            return DefaultsValue(d);
        }
        case 's':
            return DefaultsValue(body);
        default:
            return std::nullopt;
    }
}

}  // namespace tavlin
