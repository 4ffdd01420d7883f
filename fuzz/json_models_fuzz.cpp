// Every JSON model of the API: the first byte picks the model, the rest is the body. A body either
// reads as the model or fails with a JSONModelError, and a model that reads writes a body that
// reads back to an equal model and the same text.
#include <string>
#include <tuple>

#include "fuzz/fuzz_check.h"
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
#include "kit/quick_action_presets.h"

namespace tavlin {
namespace {

using Models =
    std::tuple<AppInfo, AppsListResponse, WindowRailEntry, WindowRailResponse, ClipboardMetadata,
               UploadedFileInfo, UploadResponse, ScreenInfo, DisplaysResponse, DisplayLayoutRequest, ShotItem,
               CaptureResponse, CropRequest, CropResponse, MacMediaItemInfo, MacMediaListResponse,
               MacMediaDeliverRequest, MacFileItemInfo, MacFilesListResponse, MacFilesDeliverRequest,
               MacFolderEntry, MacFoldersListResponse, SensoryConfigRequest, ShieldControlRequest,
               EyedropperActionRequest, EyedropperActionResponse, WindowPeekRequest, PresenterNotesResponse,
               MixerControlRequest, MixerStatusResponse, SpeakerControlRequest, SpeakerControlResponse,
               PairRequest, PairResponse, PairedDeviceInfo, DevicesListResponse, DeviceRemoveRequest,
               SimpleStatusResponse, TransportEndpointInfo, SavedHost, PingStatus, EditableCheckResponse,
               WindowBeginResponse, SystemActionRequest, VolumeStatus, PairingURI, QuickActionItem,
               CVAppContextPreset>;

template <class M>
void roundTrip(std::string_view body) {
    M model;
    try {
        model = decodeJSON<M>(body);
    } catch (const JSONModelError&) {
        return;
    }
    // Doubles read are finite, so writing cannot fail.
    const std::string written = encodeJSON(model);
    const M again = decodeJSON<M>(written);
    FUZZ_CHECK(modelEqual(model, again));
    FUZZ_CHECK(modelHash(model) == modelHash(again));
    FUZZ_CHECK(encodeJSON(again) == written);
}

template <size_t... I>
void dispatch(size_t index, std::string_view body, std::index_sequence<I...>) {
    (void)((index == I ? (roundTrip<std::tuple_element_t<I, Models>>(body), true) : false) || ...);
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    if (size == 0) return 0;
    constexpr size_t count = std::tuple_size_v<Models>;
    dispatch(data[0] % count, fuzz::asText(data + 1, size - 1), std::make_index_sequence<count>{});
    return 0;
}
