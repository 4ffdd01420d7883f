#pragma once

#include <cstddef>

#include "kit/json_model.h"

namespace tavlin {

// A date in its own JSON form: seconds since 2001-01-01 00:00:00 UTC, with fraction. Only the saved-host
// record carries a date this way; every other model time is a plain Double of seconds since 1970.
struct ReferenceDate {
    // Seconds from 1970-01-01 to 2001-01-01.
    static constexpr double unixOffset = 978'307'200.0;

    double secondsSinceReferenceDate = 0;

    static constexpr ReferenceDate fromUnixSeconds(double unixSeconds) { return {unixSeconds - unixOffset}; }
    static ReferenceDate now();
    constexpr double unixSeconds() const { return secondsSinceReferenceDate + unixOffset; }

    bool operator==(const ReferenceDate&) const = default;
};

template <>
struct JSONCoding<ReferenceDate> {
    static constexpr std::string_view typeName = "Double";
    static ReferenceDate read(const JSONReader& r) { return {r.readDouble()}; }
    static void write(JSONWriter& w, ReferenceDate v) { w.writeDouble(v.secondsSinceReferenceDate); }
    static bool equal(ReferenceDate a, ReferenceDate b) { return a == b; }
    static std::size_t hash(ReferenceDate v) { return JSONCoding<double>::hash(v.secondsSinceReferenceDate); }
};

}  // namespace tavlin
