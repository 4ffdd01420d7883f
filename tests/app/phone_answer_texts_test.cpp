// What the phone is told when something it asked for cannot be done on this computer, asked over
// loopback of the program's own route table in a running server: the camera before it exists and when
// its device does not open, the microphone without its driver and with an install that fails, a
// screenshot of a display that cannot be read, a catalogue delivery that finds nothing, a main display
// that cannot be changed, and an upload to a full disk. Each answer keeps the words the phone reads and
// says what is true here: no step of another system, and the remedy the user has.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/app/program_routes.h"
#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "TavlinMac/media/mic/wireless_mic_bridge.h"
#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/screenshots/screenshot_service.h"
#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/file_io.h"
#include "camera-extension/host/v4l2/loopback_activator.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/support/fake_audio_devices.h"
#include "tests/support/fake_clipboard_service.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/fake_screen_capture_platform.h"
#include "tests/support/fake_session.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/stream_transfer_rig.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

// Every administrator script reports success; the camera's device never comes (or never opens).
struct AgreeingRunner final : platform::PrivilegedRunner {
    platform::PrivilegedResult run(const std::string&, const std::vector<std::string>&) override {
        return {platform::PrivilegedOutcome::ok, 0, std::nullopt, std::string(okMarker) + "\n"};
    }
};

// What the phone reads: the status, the answer's JSON, and its sentence (the "error" field).
struct PhoneAnswer {
    int status = 0;
    nlohmann::json body;
    std::string sentence() const {
        return body.is_object() && body.contains("error") && body["error"].is_string()
                   ? body["error"].get<std::string>()
                   : std::string("<no error>");
    }
};

PhoneAnswer answerOf(const std::optional<PhoneResponse>& response) {
    if (!response) return {};
    return {response->status, response->json()};
}

// Words a sentence for a user of this computer never holds: another system's name for the computer,
// its settings panes and steps, an interface named for what it is elsewhere, and other names for the
// microphone than the one its row on the Privacy page has.
const std::vector<std::string> foreignWords = {
    "Mac",           "macOS",    "系统设置",   "System Settings", "Login Items",      "登录项",
    "/Applications", "应用程序", "辅助功能",   "屏幕录制",        "Screen Recording", "签名",
    "特权脚本",      "CGBegin",  "虚拟麦克风", "虚拟话筒",        "无线麦克风",
};

// The program is 塔林触控板 in a Chinese sentence; "Tavlin" stays only in the device's label
// "Tavlin Camera".
void expectOurNames(const std::string& sentence) {
    const std::string device = "Tavlin Camera";
    for (size_t at = sentence.find("Tavlin"); at != std::string::npos; at = sentence.find("Tavlin", at + 1))
        EXPECT_EQ(sentence.compare(at, device.size(), device), 0) << "\"" << sentence << "\" names Tavlin";
}

void expectTrueHere(const std::string& sentence) {
    for (const std::string& word : foreignWords)
        EXPECT_EQ(sentence.find(word), std::string::npos) << "\"" << sentence << "\" says " << word;
    expectOurNames(sentence);
}

class PhoneAnswerTextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The camera: no device, and an activation whose scripts succeed without bringing one.
        WirelessCameraBridge::Dependencies camera;
        camera.devices = std::make_shared<test::FakeCameraDevices>();
        camera.decoder = std::make_shared<platform::AvVideoDecoder>();
        camera.extensions = std::make_shared<camhost::LoopbackActivator>(
            runner, [] { return false; }, [] {});
        camera.defaults = std::make_shared<MemoryUserDefaults>();
        camera.clock = cameraClock;
        camera.bundledBuild = "1";
        camera.logWriter = [](Logger::Level, std::string_view) {};
        cameraBridge = WirelessCameraBridge::make(std::move(camera));

        // The microphone: no driver devices, and a state directory that cannot hold the install record
        // (its parent is a file).
        ASSERT_TRUE(writeFileAtomically(state.path() / "not-a-folder", "x", 0644) == std::nullopt);
        WirelessMicBridge::Dependencies mic;
        mic.devices = std::make_shared<FakeAudioDevices>();
        mic.clock = clock;
        mic.stateDirectory = state.path() / "not-a-folder" / "state";
        mic.carriedVersion = 13;
        mic.publishDriver = [] { return true; };
        micBridge = WirelessMicBridge::make(std::move(mic));

        // Two displays; the X display cannot be read nor rearranged.
        displays = std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{
            makeDisplay(1, {0, 0, 1920, 1080}, true), makeDisplay(2, {1920, 0, 1280, 800})});
        auto platform = std::make_shared<FakeScreenCapturePlatform>();
        platform->setPreflight(false);
        ScreenshotService::Dependencies shots;
        shots.shotsDir = state.path() / "shots";
        shots.clipboard = std::make_shared<FakeClipboardService>();
        shots.screenCapture = platform;
        shots.displays = displays;
        shots.clock = clock;
        PlatformSystemAudioPowerService::Dependencies audio;
        audio.displays = displays;

        // The program's input engine: the command and delivery routes are served only with it.
        InjectionEngine::Dependencies input;
        input.poster = std::make_shared<FakeEventPoster>(clock, Point{500, 300});
        input.session = std::make_shared<FakeSession>();
        input.workspace = std::make_shared<FakeWorkspace>();
        input.clock = clock;
        input.mainThread = mainThread;
        engine = std::make_shared<InjectionEngine>(false, std::move(input));

        NetworkServer::Services services = fakes.services();
        services.injectionEngine = engine;
        services.wirelessCameraService = cameraBridge;
        services.wirelessMicService = micBridge;
        services.screenCaptureService = std::make_shared<ScreenshotService>(std::move(shots));
        services.systemAudioPowerService =
            std::make_shared<PlatformSystemAudioPowerService>(std::move(audio));
        server = NetworkServer::create(std::move(services), state.path() / "uploads");
        installApiRouter(*server, makeProgramRouter(server, {displays, nullptr, nullptr}));
        ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());
        const auto code = fakes.deviceStore->issuePairingToken(300, Clock::system()->now());
        ASSERT_TRUE(code);
        ASSERT_TRUE(phone.pairOverHTTP(server->tcpPort(), code->token));
    }

    void TearDown() override {
        if (server) {
            server->stop();
            for (int i = 0; i < 3; ++i) server->drainQueues();
            server.reset();
        }
        if (engine) engine->waitUntilIdle();
        cameraBridge.reset();
        micBridge.reset();
    }

    PhoneAnswer ask(std::string_view method, std::string_view target, std::string_view body = {}) {
        return answerOf(phone.request(method, target, body, {}, {{"Content-Type", "application/json"}}));
    }

    TempDir state{"tavlin-answers"};
    // The camera's waits for its device pass on their own clock.
    std::shared_ptr<ManualClock> cameraClock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AgreeingRunner runner;
    std::shared_ptr<WirelessCameraBridge> cameraBridge;
    std::shared_ptr<WirelessMicBridge> micBridge;
    std::shared_ptr<FakeDisplays> displays;
    std::shared_ptr<MainThreadLoop> mainThread = std::make_shared<MainThreadLoop>();
    std::shared_ptr<InjectionEngine> engine;
    FakeNetworkServices fakes;
    std::shared_ptr<NetworkServer> server;
    SimulatedPhone phone{"phone-1"};
};

TEST_F(PhoneAnswerTextsTest, EachFailureKeepsItsWordsAndNamesTheRemedyHere) {
    // An upload to a disk without room goes through the streamed upload's own engine, whose free space
    // a test can set.
    StreamTransferRig uploads;
    uploads.capacity.withLock([](auto& c) { c = kUploadFreeSpaceFloor; });
    ASSERT_TRUE(uploads.reconnect());

    struct Row {
        const char* what;
        std::function<PhoneAnswer()> ask;
        int status;
        // Fields of the answer the phone reads as they are.
        nlohmann::json words;
        // What the sentence must name.
        std::vector<std::string> remedy;
    };
    const std::vector<Row> rows = {
        {"cam_start before the camera was turned on",
         [&] { return ask("GET", "/api/v2/cmd?c=cam_start"); },
         200,
         {{"ok", false}, {"message", "ext_missing"}},
         {"这台电脑", "塔林触控板的「隐私」页", "开启「手机摄像头」", "管理员密码"}},
        {"cam_install whose device does not open",
         [&] { return ask("GET", "/api/v2/cmd?c=cam_install"); },
         200,
         {{"ok", false}, {"message", "device_missing"}},
         {"Tavlin Camera 视频设备", "塔林触控板无法打开", "/dev/video", "读写", "塔林触控板的「隐私」页",
          "重新开启"}},
        {"mic_start without the driver",
         [&] { return ask("GET", "/api/v2/cmd?c=mic_start"); },
         200,
         {{"ok", false}, {"message", "driver_missing"}},
         {"这台电脑尚未安装手机麦克风", "塔林触控板的「隐私」页", "安装「手机麦克风」"}},
        {"mic_install that cannot record the driver",
         [&] { return ask("GET", "/api/v2/cmd?c=mic_install"); },
         200,
         {{"ok", false}, {"message", "exec_failed"}},
         {"安装手机麦克风失败", "塔林触控板的数据目录", "安装记录"}},
        {"a screenshot of a display that cannot be read",
         [&] { return ask("GET", "/api/v2/shot"); },
         200,
         {{"ok", false}, {"via", "clip"}},
         {"截屏失败", "无法读取", "X11 显示画面", "塔林触控板需要 X11（Xorg）会话"}},
        {"pictures that are gone",
         [&] { return ask("POST", "/api/v2/macmedia/deliver", R"({"ids":["gone"]})"); },
         404,
         {{"ok", false}},
         {"这台电脑上没有可用的图片"}},
        {"documents that are gone",
         [&] { return ask("POST", "/api/v2/macfiles/deliver", R"({"ids":["gone"]})"); },
         404,
         {{"ok", false}},
         {"这台电脑上没有可用的文件"}},
        {"a main display that cannot be changed",
         [&] { return ask("POST", "/api/v2/displays/main", R"({"main_display_id":2})"); },
         200,
         {{"ok", false}},
         {"无法更改显示器排列", "X11", "XRandR"}},
        {"an upload to a full disk",
         [&] { return answerOf(uploads.phone.request("POST", "/api/v2/upload?name=a.bin&clip=0", "abc")); },
         507,
         {{"ok", false}},
         {"这台电脑的磁盘空间不够"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PhoneAnswer answer = row.ask();
        EXPECT_EQ(answer.status, row.status) << answer.body.dump();
        for (const auto& [field, value] : row.words.items())
            EXPECT_EQ(answer.body.value(field, nlohmann::json()), value)
                << field << " in " << answer.body.dump();
        const std::string sentence = answer.sentence();
        expectTrueHere(sentence);
        for (const std::string& part : row.remedy)
            EXPECT_NE(sentence.find(part), std::string::npos)
                << "\"" << sentence << "\" does not say " << part;
    }
}

// The camera's and the speaker's other sentences, which this program's parts do not reach today but a
// phone could be told: none of them sends the user elsewhere.
TEST(PhoneAnswerTexts, TheBridgesOtherSentencesAreTrueHere) {
    for (const char* sentence :
         {CameraBridgeTexts::extensionMissing, CameraBridgeTexts::unbundled, CameraBridgeTexts::needsApproval,
          CameraBridgeTexts::reboot, CameraBridgeTexts::notFound, CameraBridgeTexts::selfHealFailed,
          WirelessSpeakerBridge::permissionText}) {
        SCOPED_TRACE(sentence);
        expectTrueHere(sentence);
    }
    EXPECT_NE(std::string(CameraBridgeTexts::reboot).find("重启这台电脑"), std::string::npos);
    EXPECT_NE(std::string(CameraBridgeTexts::unbundled).find("这个塔林触控板构建"), std::string::npos);
    EXPECT_NE(std::string(CameraBridgeTexts::notFound).find("这个塔林触控板构建"), std::string::npos);
}

}  // namespace
}  // namespace tavlin
