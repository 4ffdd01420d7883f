// The sensitive-activity log on the coordinator rig: which events are listed and which kind is
// active, as the microphone, the camera and the server's remote requests come and go.
#include "TavlinMac/ui/state/sensitive_activity_log.h"

#include <gtest/gtest.h>

#include <set>
#include "tests/shell/coordinator_fakes.h"

namespace tavlin {
namespace {

using Kind = SensitiveEventKind;
using Remote = RemoteSensitiveActivityKind;

struct LogRig {
    LogRig() {
        rig.make();
        rig.startAndSucceed();
    }
    void mic(bool live) {
        WirelessMicService::StatusSnapshot status;
        status.isDemandingAudio = live;
        rig.mic->status = status;  // what a later refresh reads
        rig.mic->onState(status);
        rig.actor->runPending();
    }
    void camera(bool streaming) {
        WirelessCameraService::StatusSnapshot status;
        status.isStreamingVideo = streaming;
        rig.camera->status = status;
        rig.camera->onState(status);
        rig.actor->runPending();
    }
    void remote(Remote kind) {
        rig.server->onSensitiveActivity(kind);
        rig.actor->runPending();
    }
    void advance(double seconds) { rig.actor->advance(seconds); }
    double now() const { return rig.clock->now(); }
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto& event : log->events()) out.push_back(event.kind);
        return out;
    }
    std::unique_ptr<SensitiveActivityLog> makeLog() {
        return std::make_unique<SensitiveActivityLog>(*rig.coordinator);
    }

    CoordinatorRig rig;
    std::unique_ptr<SensitiveActivityLog> log;
};

TEST(SensitiveActivityLog, MicThenCameraThenMicStopsKeepsTheCamerasStart) {
    LogRig r;
    r.log = r.makeLog();
    EXPECT_TRUE(r.log->events().empty());
    EXPECT_FALSE(r.log->activeKind());

    r.mic(true);
    EXPECT_EQ(r.log->activeKind(), Kind::wirelessMic);
    r.advance(2);
    r.camera(true);
    const double cameraStart = r.now();
    EXPECT_EQ(r.log->activeKind(), Kind::wirelessCamera);
    r.advance(3);
    r.mic(false);
    EXPECT_EQ(r.kinds(), (std::vector<Kind>{Kind::wirelessCamera, Kind::wirelessMic}));
    EXPECT_EQ(r.log->activeKind(), Kind::wirelessCamera);
    EXPECT_EQ(r.log->activeSince(), cameraStart);

    r.camera(false);
    EXPECT_FALSE(r.log->activeKind());
    EXPECT_FALSE(r.log->activeSince());
    EXPECT_EQ(r.log->events().size(), 2u);  // stops record nothing
}

TEST(SensitiveActivityLog, AScreenshotTakesTheBeaconFromTheCameraButNotFromTheMic) {
    LogRig r;
    r.log = r.makeLog();
    r.camera(true);
    r.remote(Remote::screenshot);
    EXPECT_EQ(r.log->activeKind(), Kind::screenshot);
    r.advance(7);  // the coordinator clears the remote kind after about six seconds
    EXPECT_EQ(r.log->activeKind(), Kind::wirelessCamera);
    EXPECT_EQ(r.log->activeSince(), r.now() - 1);  // a new since-time, when it was cleared
    EXPECT_EQ(r.kinds(), (std::vector<Kind>{Kind::screenshot, Kind::wirelessCamera}));

    LogRig m;
    m.log = m.makeLog();
    m.mic(true);
    const double micStart = m.now();
    m.advance(1);
    m.remote(Remote::screenshot);
    EXPECT_EQ(m.kinds(), (std::vector<Kind>{Kind::screenshot, Kind::wirelessMic}));
    EXPECT_EQ(m.log->activeKind(), Kind::wirelessMic);
    EXPECT_EQ(m.log->activeSince(), micStart);
}

TEST(SensitiveActivityLog, ARepeatedRemoteKindIsRecordedOnce) {
    LogRig r;
    r.log = r.makeLog();
    r.remote(Remote::screenshot);
    r.advance(2);
    r.remote(Remote::screenshot);
    EXPECT_EQ(r.kinds(), std::vector<Kind>{Kind::screenshot});
    r.remote(Remote::fileUpload);
    EXPECT_EQ(r.kinds(), (std::vector<Kind>{Kind::fileUpload, Kind::screenshot}));
    EXPECT_EQ(r.log->activeKind(), Kind::fileUpload);
}

TEST(SensitiveActivityLog, KeepsTheFiveNewest) {
    LogRig r;
    r.log = r.makeLog();
    const Remote order[] = {Remote::screenshot, Remote::fileAccess, Remote::fileUpload, Remote::screenshot,
                            Remote::fileAccess, Remote::fileUpload, Remote::screenshot};
    for (auto kind : order) r.remote(kind);
    EXPECT_EQ(r.kinds(), (std::vector<Kind>{Kind::screenshot, Kind::fileUpload, Kind::fileAccess,
                                            Kind::screenshot, Kind::fileUpload}));
    std::set<QUuid> ids;
    for (const auto& event : r.log->events()) ids.insert(event.id);
    EXPECT_EQ(ids.size(), 5u);
}

TEST(SensitiveActivityLog, SeedsFromWhatStreamsAlready) {
    LogRig r;
    r.camera(true);
    r.mic(true);
    r.log = r.makeLog();
    EXPECT_EQ(r.kinds(), std::vector<Kind>{Kind::wirelessCamera});
    EXPECT_EQ(r.log->activeKind(), Kind::wirelessCamera);
    EXPECT_EQ(r.log->activeSince(), r.now());
    r.advance(1);
    r.camera(true);  // no edge
    EXPECT_EQ(r.log->events().size(), 1u);

    LogRig quiet;
    quiet.remote(Remote::fileAccess);
    quiet.log = quiet.makeLog();
    EXPECT_EQ(quiet.kinds(), std::vector<Kind>{Kind::fileAccess});
}

TEST(SensitiveActivityLog, ARemoteCameraReportAndTheStreamingEdgeAreTwoEvents) {
    LogRig r;
    r.log = r.makeLog();
    r.remote(Remote::wirelessCamera);
    r.camera(true);
    EXPECT_EQ(r.kinds(), (std::vector<Kind>{Kind::wirelessCamera, Kind::wirelessCamera}));
}

TEST(SensitiveActivityLog, KindsMapAndCarryTheirKeys) {
    EXPECT_EQ(sensitiveEventKind(Remote::fileUpload), Kind::fileUpload);
    EXPECT_EQ(titleKey(Kind::fileAccess), "privacy.activity.file_access");
    EXPECT_EQ(symbolName(Kind::wirelessMic), "mic.fill");
}

}  // namespace
}  // namespace tavlin
