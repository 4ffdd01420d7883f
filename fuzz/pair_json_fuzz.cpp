// pair.json: any text is a pairing code or none, and a code that loads can be saved again once used
// (its expiry is a number the file can hold) and counts down without overflowing.
#include <cmath>
#include <limits>
#include <string>

#include "TavlinMac/transport/device_store/device_store.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const auto record = DeviceStore::decodePairJSON(std::string(fuzz::asText(data, size)));
    if (!record) return 0;
    FUZZ_CHECK(std::isfinite(record->exp));
    constexpr double max = std::numeric_limits<double>::max();
    for (const double now : {0.0, 1'700'000'000.0, record->exp, -max, max}) {
        FUZZ_CHECK(record->remainingSeconds(now) >= 0);
    }
    return 0;
}
