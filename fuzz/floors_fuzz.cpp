// The login-window agent's sequence-floors file: read from disk as it decodes, or as no floors at all,
// and the floors that load start numbers that stay above them on either side of the parity split.
#include <string>

#include "TavlinMac/transport/device_store/device_store.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const std::string text(fuzz::asText(data, size));
    const auto decoded = DeviceStore::decodeSeqFloorsJSON(text);

    const auto file = fuzz::scratchDir() / "prelogin_seq_floors.json";
    fuzz::writeScratchFile(file, text);
    const auto read = DeviceStore::readSeqFloorsFile(file);
    FUZZ_CHECK(read == decoded.value_or(std::map<std::string, uint64_t>{}));

    for (const auto& [id, floor] : read) {
        const uint64_t reserved = DeviceStore::reserveAbove(floor);
        FUZZ_CHECK(reserved > floor || floor == UINT64_MAX);
        const uint64_t agent = DeviceStore::applySequenceParity(reserved, true);
        const uint64_t app = DeviceStore::applySequenceParity(reserved, false);
        FUZZ_CHECK(agent % 2 == 1 && app % 2 == 0);
        FUZZ_CHECK(agent >= reserved && (app >= reserved || reserved == UINT64_MAX));
    }
    return 0;
}
