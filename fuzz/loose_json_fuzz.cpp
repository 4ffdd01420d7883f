// The lenient body reader: any bytes are an object (exactly when they are one JSON object text) or
// null, never an error. Each member, and a missing one, reads as what it is: a string as itself, a
// number only when finite, a flag from a boolean or a number whatever the fallback (0 false, a whole
// part other than 0 true), a list only from an array of strings, and a whole number in range as
// exactly that number.
#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/loose_json.h"
#include "fuzz/fuzz_check.h"

namespace tavlin {
namespace {

bool allStrings(const nlohmann::json& array) {
    for (const nlohmann::json& element : array) {
        if (!element.is_string()) return false;
    }
    return true;
}

void checkWholeNumber(double value) {
    const std::optional<uint32_t> exact = exactUInt32(value);
    const bool whole = std::isfinite(value) && std::trunc(value) == value;
    const bool inRange = value >= 0 && value <= std::numeric_limits<uint32_t>::max();
    FUZZ_CHECK(exact.has_value() == (whole && inRange));
    if (exact) FUZZ_CHECK(static_cast<double>(*exact) == value);
}

void checkMember(const nlohmann::json& object, const std::string& key, const nlohmann::json* value) {
    const std::optional<std::string> text = looseString(object, key);
    FUZZ_CHECK(text.has_value() == (value != nullptr && value->is_string()));
    if (text) FUZZ_CHECK(*text == value->get<std::string>());

    const std::optional<double> number = looseFiniteNumber(object, key);
    const bool isNumber = value != nullptr && value->is_number();
    FUZZ_CHECK(number.has_value() == (isNumber && std::isfinite(value->get<double>())));
    if (number) FUZZ_CHECK(*number == value->get<double>());

    const bool flagTrue = looseFlag(object, key, true);
    const bool flagFalse = looseFlag(object, key, false);
    if (value != nullptr && value->is_boolean()) {
        FUZZ_CHECK(flagTrue == value->get<bool>() && flagFalse == value->get<bool>());
    } else if (isNumber) {
        FUZZ_CHECK(flagTrue == flagFalse);
        const double n = value->get<double>();
        FUZZ_CHECK(flagTrue == (n != 0));
        FUZZ_CHECK(looseWholeFlag(object, key, false) == (std::trunc(n) != 0));
    } else {
        FUZZ_CHECK(flagTrue && !flagFalse);
    }

    const std::vector<std::string> list = looseStringArray(object, key);
    if (value != nullptr && value->is_array() && allStrings(*value)) {
        FUZZ_CHECK(list == value->get<std::vector<std::string>>());
    } else {
        FUZZ_CHECK(list.empty());
    }

    if (isNumber) checkWholeNumber(value->get<double>());
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const nlohmann::json object = looseObject({data, size});
    const nlohmann::json direct = nlohmann::json::parse(data, data + size, nullptr, false);
    FUZZ_CHECK(object.is_object() || object.is_null());
    FUZZ_CHECK(object.is_object() == direct.is_object());
    if (object.is_object()) FUZZ_CHECK(object == direct);

    for (const auto& [key, value] : object.items()) checkMember(object, key, &value);
    if (!object.contains("clip")) checkMember(object, "clip", nullptr);
    // A value that is not an object has no members, not even an array its first element.
    if (!direct.is_object()) checkMember(direct.is_discarded() ? nlohmann::json() : direct, "0", nullptr);
    return 0;
}
