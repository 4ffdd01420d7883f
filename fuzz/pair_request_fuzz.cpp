// The pair route reads any body before anything is checked: strictly as a pair request, else member
// by member. A body reads exactly when it is one JSON object, and the code, device id and device name
// read are the object's string members (empty for any other value), whichever way it was read; the
// phone's platform word comes only from a strict reading.
#include <string>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/pair_request.h"
#include "fuzz/fuzz_check.h"

namespace tavlin {
namespace {

std::string stringMember(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool strictlyReadable(std::string_view body) {
    try {
        (void)decodeJSON<PairRequest>(body);
        return true;
    } catch (const JSONModelError&) {
        return false;
    }
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const std::optional<PairRequest> request = readPairRequest({data, size});
    const auto object = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    FUZZ_CHECK(request.has_value() == object.is_object());
    if (!request) return 0;
    FUZZ_CHECK(request->code == stringMember(object, "code"));
    FUZZ_CHECK(request->deviceID == stringMember(object, "device_id"));
    FUZZ_CHECK(request->deviceName == stringMember(object, "device_name"));
    if (request->platform) {
        FUZZ_CHECK(strictlyReadable(fuzz::asText(data, size)));
        FUZZ_CHECK(*request->platform == stringMember(object, "platform"));
    }
    return 0;
}
