// The camera extension in the simulated host: identity, properties, formats, demand, standby frames,
// forwarding with letterbox scaling, and the sink's pull loop.
#include <gtest/gtest.h>

#include "tests/support/camera/fake_proc_tree.h"
#include "tests/support/camera/simulated_camera_host.h"

namespace tavlin {
namespace {

using namespace camhost;

constexpr int32_t feederPid = 4100;
constexpr uint32_t feederUid = 1000;
const std::string feederProgram = "/opt/tavlin/bin/tavlin";

class CameraExtensionTest : public ::testing::Test {
  protected:
    CameraExtensionTest() {
        proc.addProcess(feederPid, feederUid, feederProgram);
        proc.addProcess(5000, feederUid, "/usr/bin/video-call");
        proc.addProcess(5001, feederUid, "/usr/bin/recorder");
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeProcTree proc;
    SimulatedCamera camera{clock, proc.root(), SinkFeeder{feederUid, feederProgram}};
    const std::string on{CamExtConfig::demandOnNotification};
    const std::string off{CamExtConfig::demandOffNotification};
};

TEST_F(CameraExtensionTest, ProviderAndDevicePropertiesAnswerOnlyWhatWasAsked) {
    auto& provider = *camera.provider;
    const auto all = provider.providerProperties(provider.availableProperties());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<std::string>(all.at(PropertyKey::providerManufacturer)), "Oxenfold Studio");
    EXPECT_TRUE(provider.providerProperties({}).empty());

    auto& device = provider.deviceSource();
    const auto modelOnly = device.deviceProperties({PropertyKey::deviceModel});
    ASSERT_EQ(modelOnly.size(), 1u);
    EXPECT_EQ(std::get<std::string>(modelOnly.at(PropertyKey::deviceModel)), "Tavlin Wireless Camera");
    const auto both = device.deviceProperties(device.availableProperties());
    EXPECT_EQ(std::get<int64_t>(both.at(PropertyKey::deviceTransportType)), int64_t(transportTypeVirtual));

    // Writes are accepted and change nothing a later read returns.
    EXPECT_TRUE(provider.setProviderProperties({{PropertyKey::providerManufacturer, std::string("Other")}}));
    EXPECT_TRUE(device.setDeviceProperties({{PropertyKey::deviceModel, std::string("Other")}}));
    EXPECT_EQ(provider.providerProperties(provider.availableProperties()), all);
    EXPECT_EQ(device.deviceProperties(device.availableProperties()), both);
}

TEST_F(CameraExtensionTest, IdentitiesFormatsAndStreamOrderAreFixed) {
    SimulatedCamera second{clock, proc.root(), SinkFeeder{feederUid, feederProgram}};
    for (const auto* each : {&camera, &second}) {
        const auto devices = each->provider->provider()->devices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0]->deviceID(), "7E8A9B4C-3D2E-4F1A-8B5C-6D7E8F9A0B1C");
        EXPECT_EQ(devices[0]->legacyDeviceID(), "com.oxenfold.tavlin.mac.camera.device");
        EXPECT_EQ(devices[0]->localizedName(), "Tavlin Camera");
        const auto streams = devices[0]->streams();
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0]->streamID(), "7E8A9B4C-3D2E-4F1A-8B5C-6D7E8F9A0B1D");
        EXPECT_EQ(streams[0]->localizedName(), "Tavlin Camera");
        EXPECT_EQ(streams[0]->direction(), StreamDirection::source);
        EXPECT_EQ(streams[1]->streamID(), "7E8A9B4C-3D2E-4F1A-8B5C-6D7E8F9A0B1E");
        EXPECT_EQ(streams[1]->localizedName(), "Tavlin Camera Sink");
        EXPECT_EQ(streams[1]->direction(), StreamDirection::sink);
        for (const auto& stream : streams) {
            const auto formats = stream->source().formats();
            ASSERT_EQ(formats.size(), 2u);
            EXPECT_EQ(formats[0].description, (FormatDescription{pixelFormat420v, 1920, 1080}));
            EXPECT_EQ(formats[1].description, (FormatDescription{pixelFormat420v, 1280, 720}));
            for (const auto& format : formats) {
                EXPECT_EQ(format.minFrameDuration, MediaTime::make(1, 60));
                EXPECT_EQ(format.maxFrameDuration, MediaTime::make(1, 15));
                EXPECT_TRUE(format.validFrameDurations.empty());
            }
        }
    }
}

TEST_F(CameraExtensionTest, RefusedDeviceLeavesTheProviderServing) {
    SimulatedCamera refused{clock, proc.root(), SinkFeeder{feederUid, feederProgram}, true};
    EXPECT_TRUE(refused.provider->provider()->devices().empty());
    EXPECT_EQ(refused.logLines().back(), "TavlinCamera failed to add device: Device refused");
    EXPECT_EQ(refused.provider->providerProperties({PropertyKey::providerManufacturer}).size(), 1u);
}

TEST_F(CameraExtensionTest, DemandIsPostedOnlyForTheFirstStartAndTheLastStop) {
    VideoAppClient first(camera, 5000), second(camera, 5001);
    camera.sourceStream().source().stopStream();  // a stop at zero posts nothing
    EXPECT_EQ(camera.posts(off), 0);
    EXPECT_FALSE(first.start());
    EXPECT_FALSE(second.start());
    EXPECT_EQ(camera.posts(on), 1);
    first.stop();
    EXPECT_EQ(camera.posts(off), 0);
    second.stop();
    EXPECT_EQ(camera.posts(off), 1);
    camera.sourceStream().source().stopStream();
    EXPECT_EQ(camera.posts(off), 1);
    EXPECT_EQ(camera.posts(on), 1);
}

TEST_F(CameraExtensionTest, ActiveFormatIndexIsClamped) {
    struct Case {
        int64_t asked;
        int64_t stored;
    };
    for (const auto& stream : {&camera.sourceStream(), &camera.sinkStream()}) {
        for (const auto& [asked, stored] : {Case{5, 1}, Case{-3, 0}, Case{1, 1}}) {
            EXPECT_TRUE(
                stream->source().setStreamProperties({{PropertyKey::streamActiveFormatIndex, asked}}));
            const auto values = stream->source().streamProperties({PropertyKey::streamActiveFormatIndex});
            EXPECT_EQ(std::get<int64_t>(values.at(PropertyKey::streamActiveFormatIndex)), stored) << asked;
        }
    }
}

TEST_F(CameraExtensionTest, StandbyFramesGoOutAtOnceThenEveryHalfSecondWhileStale) {
    VideoAppClient app(camera, 5000);
    ASSERT_FALSE(app.start());
    camera.settle();
    ASSERT_EQ(camera.frames().size(), 1u);
    clock->advance(0.25);
    camera.settle();
    EXPECT_EQ(camera.frames().size(), 1u);
    clock->advance(0.25);
    camera.settle();
    ASSERT_EQ(camera.frames().size(), 2u);
    for (const auto& frame : camera.frames()) {
        EXPECT_EQ(frame.sample->duration, MediaTime::make(1, 2));
        EXPECT_EQ(frame.sample->image, camera.source().standbyPixelBuffers()[0]);
    }

    // A live frame holds standby back for 1.5 s; the tick that finds it that old sends again.
    camera.source().forwardSinkFrame(sampleOf(solidPicture(1920, 1080, 100, 90, 160)));
    camera.host->clearSent();
    clock->advance(0.5);
    camera.settle();
    clock->advance(0.5);
    camera.settle();
    EXPECT_TRUE(camera.frames().empty());
    clock->advance(0.5);
    camera.settle();
    EXPECT_EQ(camera.frames().size(), 1u);

    // The other format's standby buffer once a client asks for it.
    camera.sourceStream().source().setStreamProperties({{PropertyKey::streamActiveFormatIndex, int64_t(1)}});
    clock->advance(0.5);
    camera.settle();
    ASSERT_EQ(camera.frames().size(), 2u);
    EXPECT_EQ(camera.frames()[1].sample->image->width(), 1280);

    app.stop();
    camera.settle();
    camera.host->clearSent();
    clock->advance(2.0);
    camera.settle();
    EXPECT_TRUE(camera.frames().empty());
}

TEST_F(CameraExtensionTest, LiveFramesWithoutReadersAreDroppedButStillHoldStandbyBack) {
    camera.source().forwardSinkFrame(sampleOf(solidPicture(1920, 1080, 100, 90, 160)));
    camera.settle();
    EXPECT_TRUE(camera.host->sent().empty());
    clock->advance(1.0);
    VideoAppClient app(camera, 5000);
    ASSERT_FALSE(app.start());
    camera.settle();
    EXPECT_TRUE(camera.frames().empty());
    clock->advance(0.5);
    camera.settle();
    EXPECT_EQ(camera.frames().size(), 1u);
}

TEST_F(CameraExtensionTest, StandbyBuffersAreFilledAcrossTheirRowPadding) {
    const auto& buffers = camera.source().standbyPixelBuffers();
    ASSERT_EQ(buffers.size(), 2u);
    for (const auto& buffer : buffers) {
        ASSERT_TRUE(buffer);
        for (int plane = 0; plane < 2; ++plane) {
            const size_t bytes = size_t(buffer->bytesPerRow(plane)) * size_t(buffer->planeHeight(plane));
            const uint8_t expected = plane == 0 ? 20 : 128;
            const uint8_t* data = buffer->plane(plane);
            EXPECT_EQ(std::count(data, data + bytes, expected), std::ptrdiff_t(bytes)) << buffer->width();
        }
    }
    EXPECT_GT(buffers[0]->bytesPerRow(0), buffers[0]->width());  // 1920 is padded to the row alignment
}

TEST_F(CameraExtensionTest, LiveFramesAreForwardedScaledToTheActiveFormat) {
    VideoAppClient app(camera, 5000);
    ASSERT_FALSE(app.start());
    camera.settle();
    camera.host->clearSent();

    const auto full = sampleOf(solidPicture(1920, 1080, 200, 60, 200));
    camera.source().forwardSinkFrame(full);
    ASSERT_EQ(camera.frames().size(), 1u);
    EXPECT_EQ(camera.frames()[0].sample, full);  // the same buffer, no copy

    auto& source = camera.sourceStream().source();
    source.setStreamProperties({{PropertyKey::streamActiveFormatIndex, int64_t(1)},
                                {PropertyKey::streamFrameDuration, MediaTime::make(1, 24)}});
    camera.source().forwardSinkFrame(full);
    ASSERT_EQ(camera.frames().size(), 2u);
    const auto small = camera.frames()[1].sample;
    ASSERT_NE(small, full);
    EXPECT_EQ(small->image->width(), 1280);
    EXPECT_EQ(small->image->height(), 720);
    EXPECT_EQ(small->duration, MediaTime::make(1, 24));
    EXPECT_NEAR(small->image->plane(0)[size_t(360) * size_t(small->image->bytesPerRow(0)) + 640], 200, 2);

    source.setStreamProperties({{PropertyKey::streamFrameDuration, MediaTime::invalid()}});
    camera.source().forwardSinkFrame(full);
    EXPECT_EQ(camera.frames()[2].sample->duration, MediaTime::make(1, 30));
}

TEST_F(CameraExtensionTest, FourByThreeFramesAreCentredBetweenBlackBars) {
    VideoAppClient app(camera, 5000);
    ASSERT_FALSE(app.start());
    camera.settle();
    camera.host->clearSent();
    camera.source().forwardSinkFrame(sampleOf(solidPicture(1440, 1080, 180, 70, 190)));
    ASSERT_EQ(camera.frames().size(), 1u);
    const auto& out = *camera.frames()[0].sample->image;
    ASSERT_EQ(out.width(), 1920);
    ASSERT_EQ(out.height(), 1080);
    const auto luma = [&](int x, int y) {
        return int(out.plane(0)[size_t(y) * size_t(out.bytesPerRow(0)) + size_t(x)]);
    };
    const auto chroma = [&](int x, int y, int c) {
        return int(out.plane(1)[size_t(y / 2) * size_t(out.bytesPerRow(1)) + size_t(x / 2 * 2 + c)]);
    };
    // 1440 x 1080 fills the height; 240 columns of bars on each side.
    struct Point {
        int x, y, luma, cb, cr;
    };
    for (const auto& p :
         {Point{0, 0, 16, 128, 128}, Point{239, 540, 16, 128, 128}, Point{1680, 1079, 16, 128, 128},
          Point{1919, 500, 16, 128, 128}, Point{240, 0, 180, 70, 190}, Point{960, 540, 180, 70, 190},
          Point{1679, 1079, 180, 70, 190}}) {
        EXPECT_NEAR(luma(p.x, p.y), p.luma, 2) << p.x << "," << p.y;
        EXPECT_NEAR(chroma(p.x, p.y, 0), p.cb, 2) << p.x << "," << p.y;
        EXPECT_NEAR(chroma(p.x, p.y, 1), p.cr, 2) << p.x << "," << p.y;
    }
}

}  // namespace
}  // namespace tavlin
