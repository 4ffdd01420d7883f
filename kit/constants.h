#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlin {

// Wire-level constants shared with the phone. Members that depend on the build track read
// TLTrackConfig::current() on every call.
struct CVConstants {
    static uint16_t tcpPort();
    static uint16_t udpPort();
    static std::string bonjourTCPService();
    static std::string bonjourUDPService();
    static std::string pairingURIScheme();
    static std::string keychainService();

    static constexpr uint8_t magicByte0 = 0x43;  // "C"
    static constexpr uint8_t magicByte1 = 0x56;  // "V"
    static constexpr uint8_t wireVersion = 2;
    static constexpr std::string_view protocolVersion = "2.1";
    static constexpr int64_t protocolRev = 2;
    static constexpr uint16_t releaseTCPPort = 19801;
    static constexpr uint16_t releaseUDPPort = 19802;
    static constexpr uint16_t devTCPPort = 19811;
    static constexpr uint16_t devUDPPort = 19812;
    static constexpr std::string_view pairingURIHost = "pair";
    static constexpr double pairingCodeTTL = 300.0;
    static constexpr double requestClockSkewTolerance = 300.0;
    static constexpr int64_t secretLength = 32;
    static constexpr std::string_view deviceHeader = "X-CV-Device";
    static constexpr std::string_view timestampHeader = "X-CV-TS";
    static constexpr std::string_view signatureHeader = "X-CV-Sig";
    static constexpr std::string_view nonceHeader = "X-CV-Nonce";
    static constexpr std::string_view bodySHA256Header = "X-CV-Body-SHA256";
    static constexpr std::string_view serverProofHeader = "X-CV-Server-Proof";
    static constexpr std::string_view clipKindHeader = "X-Clip-Kind";
    static constexpr std::string_view clipNameHeader = "X-Clip-Name";
    static constexpr std::string_view textSentinel = "\xE2\x80\x8B";  // U+200B ZERO WIDTH SPACE

    // HTTP API route paths.
    struct Route {
        static constexpr std::string_view ping = "/api/v2/ping";
        static constexpr std::string_view status = "/api/v2/status";
        static constexpr std::string_view pair = "/api/v2/pair";
        static constexpr std::string_view devices = "/api/v2/devices";
        static constexpr std::string_view devicesRemove = "/api/v2/devices/remove";
        static constexpr std::string_view cmd = "/api/v2/cmd";
        static constexpr std::string_view ed = "/api/v2/ed";
        static constexpr std::string_view shot = "/api/v2/shot";
        static constexpr std::string_view shotImg = "/api/v2/shot/img";
        static constexpr std::string_view shotCrop = "/api/v2/shot/crop";
        static constexpr std::string_view shotEdit = "/api/v2/shot/edit";
        static constexpr std::string_view shotClip = "/api/v2/shot/clip";
        static constexpr std::string_view shotFrame = "/api/v2/shot/frame";
        static constexpr std::string_view clip = "/api/v2/clip";
        static constexpr std::string_view clipGet = "/api/v2/clip/get";
        static constexpr std::string_view copy = "/api/v2/copy";
        static constexpr std::string_view upload = "/api/v2/upload";
        static constexpr std::string_view paste = "/api/v2/paste";
        static constexpr std::string_view apps = "/api/v2/apps";
        static constexpr std::string_view appIcon = "/api/v2/appicon";
        static constexpr std::string_view windowsRail = "/api/v2/windows/rail";
        static constexpr std::string_view open = "/api/v2/open";
        static constexpr std::string_view displays = "/api/v2/displays";
        static constexpr std::string_view displaysMain = "/api/v2/displays/main";
        static constexpr std::string_view vol = "/api/v2/vol";
        static constexpr std::string_view power = "/api/v2/power";
        static constexpr std::string_view macMediaList = "/api/v2/macmedia/list";
        static constexpr std::string_view macMediaImg = "/api/v2/macmedia/img";
        static constexpr std::string_view macMediaDeliver = "/api/v2/macmedia/deliver";
        static constexpr std::string_view macFilesList = "/api/v2/macfiles/list";
        static constexpr std::string_view macFilesThumb = "/api/v2/macfiles/thumb";
        static constexpr std::string_view macFilesRaw = "/api/v2/macfiles/raw";
        static constexpr std::string_view macFilesDeliver = "/api/v2/macfiles/deliver";
        static constexpr std::string_view macFilesFolders = "/api/v2/macfiles/folders";
        static constexpr std::string_view camStream = "/api/v2/cam/stream";
        static constexpr std::string_view speaker = "/api/v2/speaker";
        static constexpr std::string_view mixer = "/api/v2/mixer";
        static constexpr std::string_view eyedropper = "/api/v2/eyedropper";
        static constexpr std::string_view shield = "/api/v2/shield";
        static constexpr std::string_view windowPeek = "/api/v2/window/peek";
        static constexpr std::string_view presenterNotes = "/api/v2/presenter/notes";
        static constexpr std::string_view sensoryConfig = "/api/v2/sensory/config";

        static constexpr std::array<std::string_view, 42> all = {
            ping, status, pair, devices, devicesRemove, cmd, ed, shot, shotImg, shotCrop, shotEdit,
            shotClip, shotFrame, clip, clipGet, copy, upload, paste, apps, appIcon, windowsRail, open,
            displays, displaysMain, vol, power, macMediaList, macMediaImg, macMediaDeliver, macFilesList,
            macFilesThumb, macFilesRaw, macFilesDeliver, macFilesFolders, camStream, speaker, mixer,
            eyedropper, shield, windowPeek, presenterNotes, sensoryConfig,
        };
    };
};

}  // namespace tavlin
