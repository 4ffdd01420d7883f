// The two reading regimes, one table each: what reads and what fails, and with which error.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

using Error = JSONModelError::Case;

struct RegimeCase {
    const char* what;
    void (*decode)(std::string_view);
    const char* body;
    std::optional<Error> error;  // none: the body reads
    const char* path = "";       // where the error points
};

template <JSONModel M>
void decodeAs(std::string_view body) {
    (void)decodeJSON<M>(body);
}

void run(const RegimeCase& c) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.body);
    try {
        c.decode(c.body);
        EXPECT_FALSE(c.error.has_value()) << "read, but should have failed";
    } catch (const JSONModelError& e) {
        ASSERT_TRUE(c.error.has_value()) << e.what();
        EXPECT_EQ(e.kind(), *c.error) << e.what();
        EXPECT_EQ(e.path(), c.path) << e.what();
    }
}

TEST(ModelRegimes, Strict) {
    const RegimeCase cases[] = {
        {"all required present", decodeAs<SimpleStatusResponse>, R"({"ok":true})", {}},
        {"required key missing", decodeAs<SimpleStatusResponse>, R"({})", Error::keyNotFound, "ok"},
        {"required key missing in a list", decodeAs<DevicesListResponse>, R"({"ok":true})",
         Error::keyNotFound, "devices"},
        {"one of three switches missing", decodeAs<SensoryConfigRequest>,
         R"({"terrainEnabled":true,"audioAuraEnabled":false})", Error::keyNotFound, "presenterEnabled"},
        {"crop without clip", decodeAs<CropRequest>, R"({"id":"a","x":0,"y":0,"w":1,"h":1})",
         Error::keyNotFound, "clip"},
        {"grab without can_resize", decodeAs<WindowBeginResponse>, R"({"ok":true,"can_move":true})",
         Error::keyNotFound, "can_resize"},
        {"upload without clip", decodeAs<UploadResponse>, R"({"ok":true,"files":[]})", Error::keyNotFound,
         "clip"},
        {"upload without the optionals",
         decodeAs<UploadResponse>,
         R"({"ok":true,"files":[],"clip":false})",
         {}},
        {"wrong type", decodeAs<SimpleStatusResponse>, R"({"ok":"true"})", Error::typeMismatch, "ok"},
        {"number for a text", decodeAs<SystemActionRequest>, R"({"action":"lock","argument":5})",
         Error::typeMismatch, "argument"},
        {"text for a number", decodeAs<SystemActionRequest>, R"({"action":"lock","value":"5"})",
         Error::typeMismatch, "value"},
        {"string holding 7 for an Int", decodeAs<WindowRailResponse>,
         R"({"ok":true,"windows":[],"active_index":"7","locked":false})", Error::typeMismatch,
         "active_index"},
        {"object for an array", decodeAs<MacMediaDeliverRequest>, R"({"ids":{},"paste":true})",
         Error::typeMismatch, "ids"},
        {"null required", decodeAs<SimpleStatusResponse>, R"({"ok":null})", Error::valueNotFound, "ok"},
        {"null optional", decodeAs<SimpleStatusResponse>, R"({"ok":true,"error":null,"message":null})", {}},
        {"null list element", decodeAs<MacMediaDeliverRequest>, R"({"ids":["a",null],"paste":true})",
         Error::valueNotFound, "ids[1]"},
        {"negative display id", decodeAs<DisplayLayoutRequest>, R"({"main_display_id":-1})",
         Error::numberDoesNotFit, "main_display_id"},
        {"display id beyond 32 bits", decodeAs<DisplayLayoutRequest>, R"({"main_display_id":4294967296})",
         Error::numberDoesNotFit, "main_display_id"},
        {"largest display id", decodeAs<DisplayLayoutRequest>, R"({"main_display_id":4294967295})", {}},
        {"fraction for an Int", decodeAs<ClipboardMetadata>,
         R"({"ok":true,"kind":"text","change_count":1,"bytes":1.5})", Error::numberDoesNotFit, "bytes"},
        {"Int beyond 64 bits", decodeAs<ClipboardMetadata>,
         R"({"ok":true,"kind":"text","change_count":9223372036854775808,"bytes":0})", Error::numberDoesNotFit,
         "change_count"},
        {"integer for a Double", decodeAs<VolumeStatus>, R"({"ok":true,"volume":1,"muted":false})", {}},
        {"unknown key ignored",
         decodeAs<SimpleStatusResponse>,
         R"({"ok":true,"extra":{"deep":[1,{"x":null}]}})",
         {}},
        {"key differing in case is unknown", decodeAs<SimpleStatusResponse>, R"({"OK":true})",
         Error::keyNotFound, "ok"},
        {"camelCase key spelled snake_case", decodeAs<ShieldControlRequest>,
         R"({"active":true,"mute_audio":true})", Error::keyNotFound, "muteAudio"},
        {"only the main key is read", decodeAs<ShotItem>,
         R"({"id":"a","width":1,"height":1,"byte_count":1,"screen":0,"url":"u"})", Error::keyNotFound,
         "bytes"},
        {"unknown enumeration word", decodeAs<ClipboardMetadata>,
         R"({"ok":true,"kind":"Text","change_count":1,"bytes":0})", Error::unknownValue, "kind"},
        {"case name instead of wire word", decodeAs<SystemActionRequest>, R"({"action":"showDesktop"})",
         Error::unknownValue, "action"},
        {"unknown folder deep in a list", decodeAs<MacFoldersListResponse>,
         R"({"ok":true,"folders":[{"id":"a","name":"A","parent_folder":"iCloudDrive","path_label":"","is_root":true}]})",
         Error::unknownValue, "folders[0].parent_folder"},
        {"plain-text folder takes any word",
         decodeAs<MacFilesListResponse>,
         R"({"ok":true,"items":[],"folder":"anything","category":"images","total_count":0})",
         {}},
        {"platform word through the lenient parser",
         decodeAs<PairingURI>,
         R"({"code":"c","host":"h","tcpPort":1,"macName":"m","platform":"linux"})",
         {}},
        {"not an object", decodeAs<SimpleStatusResponse>, R"([{"ok":true}])", Error::typeMismatch, ""},
        {"not JSON", decodeAs<SimpleStatusResponse>, R"({"ok":true)", Error::invalidJSON, ""},
    };
    for (const auto& c : cases) run(c);
}

TEST(ModelRegimes, Lenient) {
    const RegimeCase cases[] = {
        {"everything absent", decodeAs<PairResponse>, R"({})", {}},
        {"everything absent", decodeAs<PingStatus>, R"({})", {}},
        {"everything absent", decodeAs<EditableCheckResponse>, R"({})", {}},
        {"everything absent", decodeAs<SpeakerControlResponse>, R"({})", {}},
        {"everything null",
         decodeAs<SpeakerControlResponse>,
         R"({"ok":null,"active":null,"mute_host":null,"sample_rate":null,"channels":null,"supported":null,"permission_required":null,"error":null})",
         {}},
        {"required even here", decodeAs<PairedDeviceInfo>, R"({"name":"a"})", Error::keyNotFound,
         "device_id"},
        {"required null", decodeAs<PairedDeviceInfo>, R"({"device_id":null})", Error::valueNotFound,
         "device_id"},
        {"a bad row fails the whole list", decodeAs<DevicesListResponse>,
         R"({"ok":true,"devices":[{"device_id":"a"},{"name":"b"}]})", Error::keyNotFound,
         "devices[1].device_id"},
        {"speaker request needs active", decodeAs<SpeakerControlRequest>, R"({"mute_host":true})",
         Error::keyNotFound, "active"},
        {"saved host needs its host", decodeAs<SavedHost>, R"({"id":"a"})", Error::keyNotFound, "host"},
        {"wrong type despite a default", decodeAs<SpeakerControlResponse>, R"({"sample_rate":"48000"})",
         Error::typeMismatch, "sample_rate"},
        {"number for a Bool", decodeAs<PingStatus>, R"({"ok":1})", Error::typeMismatch, "ok"},
        {"text for a platform must still be text", decodeAs<SavedHost>,
         R"({"id":"a","host":"h","platform":1})", Error::typeMismatch, "platform"},
        {"port beyond 16 bits", decodeAs<PingStatus>, R"({"tcp_port":70000})", Error::numberDoesNotFit,
         "tcp_port"},
        {"negative port", decodeAs<PairResponse>, R"({"udp_port":-1})", Error::numberDoesNotFit, "udp_port"},
        {"pid beyond 32 bits", decodeAs<EditableCheckResponse>, R"({"pid":2147483648})",
         Error::numberDoesNotFit, "pid"},
        {"fraction for a pid", decodeAs<EditableCheckResponse>, R"({"pid":1.5})", Error::numberDoesNotFit,
         "pid"},
        {"unknown key ignored", decodeAs<PingStatus>, R"({"zzz":[{}],"Mac_Name":1})", {}},
        {"unknown transport word", decodeAs<PingStatus>, R"({"transport":"wifi"})", Error::unknownValue,
         "transport"},
        {"unknown transport word in a row", decodeAs<PairedDeviceInfo>,
         R"({"device_id":"a","transport":"wifi"})", Error::unknownValue, "transport"},
        {"session mode is exact", decodeAs<PingStatus>, R"({"session_mode":"prelogin"})", Error::unknownValue,
         "session_mode"},
        {"unknown platform word reads as macOS", decodeAs<PingStatus>, R"({"platform":"plan9"})", {}},
        {"alternative key", decodeAs<PairResponse>, R"({"host_name":"Studio"})", {}},
        {"alternative key of the wrong type", decodeAs<PingStatus>, R"({"host_name":7})", Error::typeMismatch,
         "host_name"},
        {"alternative key not read when the main key is present",
         decodeAs<PingStatus>,
         R"({"mac_name":"A","host_name":7})",
         {}},
        {"legacy name key", decodeAs<SavedHost>, R"({"id":"a","host":"h","macName":"M"})", {}},
    };
    for (const auto& c : cases) run(c);
}

// Defaults that absent and null keys take, and the alternative key read but never written.
TEST(ModelRegimes, LenientValuesAndAlternativeKeys) {
    EXPECT_EQ(encodeJSON(decodeJSON<PairResponse>("{}")), R"({"ok":false})");
    EXPECT_EQ(decodeJSON<SpeakerControlResponse>("{}"),
              (SpeakerControlResponse{false, false, false, 48000, 2, true, false, std::nullopt}));
    EXPECT_TRUE(decodeJSON<SpeakerControlResponse>(R"({"supported":null})").supported);
    EXPECT_FALSE(decodeJSON<SpeakerControlResponse>(R"({"supported":false})").supported);
    EXPECT_FALSE(decodeJSON<SpeakerControlRequest>(R"({"active":true})").muteHost);

    struct NameCase {
        const char* body;
        std::optional<std::string> macName;
    };
    const NameCase names[] = {
        {R"({"host_name":"B"})", "B"},
        {R"({"mac_name":"A","host_name":"B"})", "A"},
        {R"({"mac_name":null,"host_name":"B"})", "B"},
        {R"({"mac_name":null})", std::nullopt},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.body);
        const auto pair = decodeJSON<PairResponse>(c.body);
        EXPECT_EQ(pair.macName, c.macName);
        const auto ping = decodeJSON<PingStatus>(c.body);
        EXPECT_EQ(ping.macName, c.macName.value_or("Computer"));
        const std::string pairText = encodeJSON(pair);
        const std::string pingText = encodeJSON(ping);
        EXPECT_EQ(pairText.find("host_name"), std::string::npos) << pairText;
        EXPECT_EQ(pingText.find("host_name"), std::string::npos) << pingText;
        EXPECT_EQ(pairText.find(R"("mac_name")") != std::string::npos, c.macName.has_value()) << pairText;
        EXPECT_NE(pingText.find(R"("mac_name")"), std::string::npos) << pingText;
    }
    const std::string saved = encodeJSON(decodeJSON<SavedHost>(R"({"id":"a","host":"h","macName":"M"})"));
    EXPECT_NE(saved.find(R"("name":"M")"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("macName"), std::string::npos) << saved;
}

// Absent optionals are left out, never written as null, and read back equal.
TEST(ModelRegimes, AbsentOptionalsAreLeftOut) {
    EXPECT_EQ(encodeJSON(SimpleStatusResponse{false, std::nullopt, "no"}), R"({"ok":false,"error":"no"})");
    EXPECT_EQ(encodeJSON(CropResponse{true, {}, {}, {}, {}, false, {}, {}}), R"({"ok":true,"clip":false})");
    EXPECT_EQ(encodeJSON(ClipboardMetadata{true, ClipboardKind::empty, 3, {}, {}, 0, {}, {}, {}}),
              R"({"ok":true,"kind":"empty","change_count":3,"bytes":0})");
    EXPECT_EQ(encodeJSON(EyedropperActionResponse{false, {}, {}, {}, {}, false, "not_active"}),
              R"({"ok":false,"screenRecordingGranted":false,"error":"not_active"})");
    EXPECT_EQ(encodeJSON(WindowPeekRequest{"end", std::nullopt}), R"({"action":"end"})");
    const MixerControlRequest mixer{"volume", std::nullopt, std::nullopt};
    EXPECT_EQ(encodeJSON(mixer), R"({"rail":"volume"})");
    EXPECT_EQ(decodeJSON<MixerControlRequest>(encodeJSON(mixer)), mixer);
    EXPECT_EQ(encodeJSON(DisplayLayoutRequest{5, std::nullopt}), R"({"main_display_id":5})");
    EXPECT_EQ(decodeJSON<DisplayLayoutRequest>(R"({"main_display_id":5})").mirrorAll, std::nullopt);

    PingStatus ping = decodeJSON<PingStatus>(R"({"server_time":12.5})");
    EXPECT_EQ(
        encodeJSON(ping),
        R"({"ok":true,"mac_name":"Computer","protocol_version":"2.1","tcp_port":19801,"udp_port":19802,)"
        R"("trusted":true,"screen_recording_granted":true,"server_time":12.5})");
}

}  // namespace
}  // namespace tavlin
