// The login-window store over the users' mirrors: two users' devices.json and the floors file, all
// from the input. Every device a mirror holds is loaded with a usable key when its secret is one, and
// the first number sent to it is odd (the agent's side) and above every floor the files gave for it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <set>
#include <string>

#include "TavlinMac/transport/device_store/device_store.h"
#include "base/clock.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    FuzzedDataProvider in(data, size);
    const std::string mirrors[] = {in.ConsumeRandomLengthString(2048), in.ConsumeRandomLengthString(2048)};
    const std::string floorsText = in.ConsumeRemainingBytesAsString();

    const auto users = fuzz::scratchDir() / "users";
    const auto floorsFile = fuzz::scratchDir() / "prelogin_seq_floors.json";
    fuzz::writeScratchFile(users / "501" / "devices.json", mirrors[0]);
    fuzz::writeScratchFile(users / "502" / "devices.json", mirrors[1]);
    fuzz::writeScratchFile(floorsFile, floorsText);

    std::map<std::string, uint64_t> floors =
        DeviceStore::decodeSeqFloorsJSON(floorsText).value_or(std::map<std::string, uint64_t>{});
    std::set<std::string> ids;
    for (const std::string& text : mirrors) {
        const auto decoded = DeviceStore::decodeDevicesJSON(text);
        if (!decoded) continue;
        for (const auto& [id, record] : decoded->devices) ids.insert(id);
        for (const auto& [id, floor] : decoded->floors) floors[id] = std::max(floors[id], floor);
    }

    const auto clock = std::make_shared<ManualClock>();
    const auto store =
        DeviceStore::initForPreLogin(users, DeviceStore::OwnershipEnforcement::no, floorsFile, clock);
    const auto paired = store->pairedDevices(clock->now());
    FUZZ_CHECK(paired.size() == ids.size());
    for (const auto& device : paired) FUZZ_CHECK(ids.count(device.id) == 1);

    for (const std::string& id : ids) {
        if (!store->sessionKey(id)) continue;
        const auto next = store->nextServerSequence(id);
        FUZZ_CHECK(next.has_value());
        FUZZ_CHECK(next->seq % 2 == 1);
        const uint64_t floor = floors.count(id) ? floors.at(id) : 0;
        FUZZ_CHECK(next->seq > floor || floor >= UINT64_MAX - DeviceStore::floorReserveStep);
    }
    return 0;
}
