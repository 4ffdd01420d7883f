#include "TavlinMac/api/loose_json.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace tavlin {

namespace {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

nlohmann::json looseObject(std::span<const uint8_t> body) {
    if (body.empty()) return nlohmann::json();
    nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    return value.is_object() ? value : nlohmann::json();
}

std::optional<std::string> looseString(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> looseFiniteNumber(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<double> looseNumber(const nlohmann::json& object, std::string_view key, InputRange range) {
    const std::optional<double> value = looseFiniteNumber(object, key);
    return value ? std::optional<double>(range.bound(*value)) : std::nullopt;
}

namespace {

// A member read as a flag; a number is handed to `isSet`, read without converting it to an integer.
template <class IsSet>
bool flagOf(const nlohmann::json& object, std::string_view key, bool fallback, IsSet isSet) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return isSet(value->get<double>());
    return fallback;
}

}  // namespace

bool looseFlag(const nlohmann::json& object, std::string_view key, bool fallback) {
    return flagOf(object, key, fallback, [](double v) { return v != 0; });
}

bool looseWholeFlag(const nlohmann::json& object, std::string_view key, bool fallback) {
    return flagOf(object, key, fallback, [](double v) { return std::trunc(v) != 0; });
}

std::vector<std::string> looseStringArray(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr || !value->is_array()) return {};
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const nlohmann::json& element : *value) {
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<uint32_t> exactUInt32(double value) {
    if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    if (std::trunc(value) != value) return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace tavlin
