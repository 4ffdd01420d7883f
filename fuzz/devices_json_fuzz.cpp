// devices.json: any text decodes to devices (losing only the entries it cannot read) or to nothing,
// and what decodes is written back to a text that decodes completely to the same devices and floors,
// since the store writes every device it loaded.
#include <string>

#include "TavlinMac/transport/device_store/device_store.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const auto decoded = DeviceStore::decodeDevicesJSON(std::string(fuzz::asText(data, size)));
    if (!decoded) return 0;
    for (const auto& [id, record] : decoded->devices) FUZZ_CHECK(record.deviceID == id);
    for (const auto& [id, floor] : decoded->floors) FUZZ_CHECK(decoded->devices.count(id) == 1);

    const std::string written = DeviceStore::encodeDevicesJSON(decoded->devices, decoded->floors);
    const auto again = DeviceStore::decodeDevicesJSON(written);
    FUZZ_CHECK(again.has_value() && again->complete);
    FUZZ_CHECK(again->devices == decoded->devices);
    FUZZ_CHECK(again->floors == decoded->floors);
    return 0;
}
