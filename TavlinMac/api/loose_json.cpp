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

bool looseFlag(const nlohmann::json& object, std::string_view key, bool fallback) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_integer()) return value->get<int64_t>() != 0;
    if (value->is_number_unsigned()) return value->get<uint64_t>() != 0;
    if (value->is_number_float()) return std::trunc(value->get<double>()) != 0;
    return fallback;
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
