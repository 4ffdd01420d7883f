// Every model reader against malformed, truncated and retyped bodies derived from a valid body: it must
// return a model or throw JSONModelError, never anything else, and whatever it returns must write and read
// back to an equal model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "kit/models_apps.h"
#include "kit/models_clipboard.h"
#include "kit/models_display.h"
#include "kit/models_media.h"
#include "kit/models_overlay.h"
#include "kit/models_pairing.h"
#include "kit/models_saved_host.h"
#include "kit/models_status.h"
#include "kit/models_system.h"
#include "kit/pairing_uri.h"

namespace tavlin {
namespace {

// One filled-in value of every model; optionals present so that every key appears in the body.
template <class M>
M sample();

const std::string accented = "Caf\xC3\xA9 \xE5\xA1\x94\xE6\x9E\x97";  // "Café 塔林"

template <>
PairRequest sample() {
    return {"Ab3_x-9Q", "dev-1", "Anna's phone", "ios"};
}
template <>
PairResponse sample() {
    return {true,  "dev-1", "c2VjcmV0",          accented,
            19802, "2.1",   HostPlatform::macOS, HostCapability::macOSDefaults(),
            "none"};
}
template <>
PairedDeviceInfo sample() {
    return {"dev-1", accented, 1'700'000'000.25, 1'700'000'100.5, CVTransportKind::awdl, true};
}
template <>
DevicesListResponse sample() {
    return {true, {sample<PairedDeviceInfo>(), {"dev-2", "", 0, 0, std::nullopt, false}}, "stale"};
}
template <>
DeviceRemoveRequest sample() {
    return {"dev-1"};
}
template <>
SimpleStatusResponse sample() {
    return {false, "done", "bad json"};
}
template <>
TransportEndpointInfo sample() {
    return {CVTransportKind::lan, "192.168.1.20", "en0"};
}
template <>
PingStatus sample() {
    return {true,
            accented,
            "2.1",
            2,
            "1.0.0",
            19801,
            19802,
            false,
            true,
            "Finder",
            "com.apple.finder",
            "Downloads",
            CVTransportKind::usb,
            1'700'000'000.125,
            std::vector{sample<TransportEndpointInfo>(),
                        TransportEndpointInfo{CVTransportKind::usb, "fe80::1%en5", "en5"}},
            "ready",
            CVSessionMode::preLogin,
            true,
            "prelogin",
            HostPlatform::windows,
            std::vector<std::string>{"trackpad", "keyboard"}};
}
template <>
EditableCheckResponse sample() {
    return {true, true, false, "AXTextField", 4242, "Notes", "com.apple.Notes", "none", false};
}
template <>
WindowBeginResponse sample() {
    return {true, true, false, "Untitled", "TextEdit", 800.5, 600, "none", 1440, 900, false};
}
template <>
ScreenInfo sample() {
    return {69733378, 0, "Built-in Retina Display", 1512, 982, 0, -982, 2.0, true};
}
template <>
DisplaysResponse sample() {
    return {
        true, {sample<ScreenInfo>(), {4294967295u, 1, "DELL", 2560, 1440, 1512, 0, 1.0, false}}, "bad json"};
}
template <>
DisplayLayoutRequest sample() {
    return {69733378, true};
}
template <>
ShotItem sample() {
    return {"shot-1", 3024, 1964, 5'000'000'000, 0, "/api/v2/shot/img?id=shot-1&raw=1"};
}
template <>
CaptureResponse sample() {
    return {true, {sample<ShotItem>()}, "screencapturekit", {sample<ScreenInfo>()}, "partial"};
}
template <>
CropRequest sample() {
    return {"shot-1", 0.1, 0.2, 0.5, 0.25, true};
}
template <>
CropResponse sample() {
    return {true, "shot-2", 1512, 491, "/api/v2/shot/img?id=shot-2&w=1440", false, "denied", "none"};
}
template <>
AppInfo sample() {
    return {"Safari", "com.apple.Safari", "/Applications/Safari.app", "Safari.app"};
}
template <>
AppsListResponse sample() {
    return {true, {sample<AppInfo>(), {"Tool", "", "/opt/tool.app", "tool.app"}}, "none"};
}
template <>
WindowRailEntry sample() {
    return {"w-1", "com.apple.Safari", "Safari", accented, 2, 3};
}
template <>
WindowRailResponse sample() {
    return {true, {sample<WindowRailEntry>()}, 0, true, "none"};
}
template <>
ClipboardMetadata sample() {
    return {true, ClipboardKind::file, 42, "application/pdf", "a.pdf", 5'000'000'000, "pre", "text", "none"};
}
template <>
UploadedFileInfo sample() {
    return {"a.pdf", 5'000'000'000, "document", true};
}
template <>
UploadResponse sample() {
    return {true, {sample<UploadedFileInfo>()}, "/home/u/Downloads/Tavlin", true, "denied", "none"};
}
template <>
SystemActionRequest sample() {
    return {SystemActionKind::winCloseAll, "left", -2.5};
}
template <>
VolumeStatus sample() {
    return {true, 0.4375, false, "none"};
}
template <>
MacMediaItemInfo sample() {
    return {
        "m-1",           "IMG_1.HEIC", MacMediaFolder::iCloudDrive, "iCloud 云盘", 4032, 3024, 5'000'000'000,
        1'700'000'000.5, "image/heic"};
}
template <>
MacMediaListResponse sample() {
    return {true,  {sample<MacMediaItemInfo>()}, "all", 120, std::vector<std::string>{"desktop", "icloud"},
            "none"};
}
template <>
MacMediaDeliverRequest sample() {
    return {{"m-1", "m-2"}, true};
}
template <>
MacFileItemInfo sample() {
    return {"f-1",
            "report.pdf",
            "pdf",
            MacFileCategory::document,
            MacMediaFolder::documents,
            "文稿",
            1024,
            1'700'000'000.75,
            "application/pdf"};
}
template <>
MacFilesListResponse sample() {
    return {true, {sample<MacFileItemInfo>()},           "sub-7", "files",
            9,    std::vector<std::string>{"downloads"}, "none"};
}
template <>
MacFilesDeliverRequest sample() {
    return {{"f-1"}, false};
}
template <>
MacFolderEntry sample() {
    return {"desktop", "Desktop", MacMediaFolder::desktop, "~/Desktop", true};
}
template <>
MacFoldersListResponse sample() {
    return {true, {sample<MacFolderEntry>()}, "none"};
}
template <>
SensoryConfigRequest sample() {
    return {true, false, true};
}
template <>
ShieldControlRequest sample() {
    return {true, true};
}
template <>
EyedropperActionRequest sample() {
    return {"commit"};
}
template <>
EyedropperActionResponse sample() {
    return {true, "#1A2B3C", 26, 43, 60, true, "not_active"};
}
template <>
WindowPeekRequest sample() {
    return {"switch", "w-7"};
}
template <>
PresenterNotesResponse sample() {
    return {true, true, "Keynote", 3, 12, accented, "ax_live"};
}
template <>
MixerControlRequest sample() {
    return {"brightness", 0.75, -3};
}
template <>
MixerStatusResponse sample() {
    return {false, 0.5, true, 0.8125, false, "unavailable"};
}
template <>
SpeakerControlRequest sample() {
    return {true, true};
}
template <>
SpeakerControlResponse sample() {
    return {true, true, false, 44100, 1, false, true, "permission"};
}
template <>
SavedHost sample() {
    return {"host-1",
            accented,
            "  Office ",
            "fe80::1%en0",
            19811,
            19812,
            HostPlatform::windows,
            {"trackpad"},
            "AB:CD",
            ReferenceDate{720'000'000.5}};
}
template <>
PairingURI sample() {
    return {"Ab3_x-9Q", "192.168.1.20", 19801, 19802, accented, HostPlatform::windows, "AB:CD"};
}

// Values that break a field's type, range or shape.
const std::vector<nlohmann::ordered_json>& replacementValues() {
    static const std::vector<nlohmann::ordered_json> values = {
        nullptr,
        true,
        0,
        -1,
        1.5,
        1e308,
        70000,
        4294967296LL,
        std::numeric_limits<int64_t>::min(),
        std::numeric_limits<uint64_t>::max(),
        "",
        "x",
        "preLogin",
        "windows",
        nlohmann::ordered_json::array(),
        nlohmann::ordered_json::object(),
        nlohmann::ordered_json::array({nullptr}),
        nlohmann::ordered_json::array({nlohmann::ordered_json::object()}),
        nlohmann::ordered_json::array({1, "a"}),
    };
    return values;
}

// For every object in the tree, each key removed and each key's value replaced by every value above.
void structuralMutations(nlohmann::ordered_json& root, nlohmann::ordered_json& node,
                         std::vector<std::string>& out) {
    if (node.is_object()) {
        std::vector<std::string> keys;
        for (auto& item : node.items()) keys.push_back(item.key());
        for (const auto& key : keys) {
            nlohmann::ordered_json saved = node[key];
            node.erase(key);
            out.push_back(root.dump());
            node[key] = saved;
            for (const auto& value : replacementValues()) {
                node[key] = value;
                out.push_back(root.dump());
            }
            node[key] = saved;
            structuralMutations(root, node[key], out);
        }
    } else if (node.is_array() && !node.empty()) {
        structuralMutations(root, node[0], out);
    }
}

std::vector<std::string> malformedBodies(const std::string& body) {
    std::vector<std::string> out;
    for (std::size_t n = 0; n < body.size(); ++n) out.push_back(body.substr(0, n));

    std::mt19937 random(0x7a71);
    const std::string noise = "\"{}[],:0-e.\\\x00\xff\xc3 nt";
    for (int i = 0; i < 120; ++i) {
        std::string text = body;
        const std::size_t at = random() % text.size();
        const char c = noise[random() % noise.size()];
        switch (i % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            default:
                text.erase(at, 1 + random() % 4);
                break;
        }
        out.push_back(text);
    }

    auto root = nlohmann::ordered_json::parse(body);
    structuralMutations(root, root, out);

    for (const char* other :
         {"", " ", "null", "true", "0", "\"ok\"", "[]", "[{}]", "{\"ok\":true}{}", "{}x", "{\"ok\":tru}",
          "{\"ok\" true}", "{'ok':true}", "{\"ok\":true,}", "\xEF\xBB\xBF{}", "{\"\xff\":1}",
          "{\"a\":\"\\ud800\"}", "{\"ok\":1e999}", "{\"ok\":-1e999}"}) {
        out.emplace_back(other);
    }
    out.push_back(std::string(100000, '['));
    out.push_back("{\"ok\":" + std::string(50000, '[') + std::string(50000, ']') + "}");
    return out;
}

template <class M>
class ModelRobustness : public ::testing::Test {};

using AllModels = ::testing::Types<
    PairRequest, PairResponse, PairedDeviceInfo, DevicesListResponse, DeviceRemoveRequest,
    SimpleStatusResponse, TransportEndpointInfo, PingStatus, EditableCheckResponse, WindowBeginResponse,
    ScreenInfo, DisplaysResponse, DisplayLayoutRequest, ShotItem, CaptureResponse, CropRequest, CropResponse,
    AppInfo, AppsListResponse, WindowRailEntry, WindowRailResponse, ClipboardMetadata, UploadedFileInfo,
    UploadResponse, SystemActionRequest, VolumeStatus, MacMediaItemInfo, MacMediaListResponse,
    MacMediaDeliverRequest, MacFileItemInfo, MacFilesListResponse, MacFilesDeliverRequest, MacFolderEntry,
    MacFoldersListResponse, SensoryConfigRequest, ShieldControlRequest, EyedropperActionRequest,
    EyedropperActionResponse, WindowPeekRequest, PresenterNotesResponse, MixerControlRequest,
    MixerStatusResponse, SpeakerControlRequest, SpeakerControlResponse, SavedHost, PairingURI>;
TYPED_TEST_SUITE(ModelRobustness, AllModels);

TYPED_TEST(ModelRobustness, SampleRoundTripsWithEveryKey) {
    const TypeParam value = sample<TypeParam>();
    const std::string body = encodeJSON(value);
    EXPECT_TRUE(decodeJSON<TypeParam>(body) == value) << body;
    // Every key of the table is written when every optional is present.
    const auto parsed = nlohmann::ordered_json::parse(body);
    EXPECT_EQ(parsed.size(), std::tuple_size_v<decltype(TypeParam::jsonFields())>) << body;
}

TYPED_TEST(ModelRobustness, MalformedBodiesGiveOnlyTheModelError) {
    const std::string body = encodeJSON(sample<TypeParam>());
    const auto inputs = malformedBodies(body);
    std::size_t read = 0;
    std::size_t refused = 0;
    for (const auto& input : inputs) {
        try {
            const TypeParam value = decodeJSON<TypeParam>(input);
            ++read;
            // A model that was read can always be written and reads back the same.
            const std::string again = encodeJSON(value);
            EXPECT_TRUE(decodeJSON<TypeParam>(again) == value) << input << " -> " << again;
        } catch (const JSONModelError& e) {
            ++refused;
            EXPECT_FALSE(std::string(e.what()).empty());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected " << e.what() << " for " << input.substr(0, 200);
        }
    }
    EXPECT_EQ(read + refused, inputs.size());
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace tavlin
