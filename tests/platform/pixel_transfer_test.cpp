// NV12 buffers and pools, where letterboxed pictures land, and the in-process notify center.
#include <gtest/gtest.h>

#include "platform/ffmpeg/sws_pixel_transfer.h"
#include "platform/notify_center.h"

namespace tavlin::platform {
namespace {

TEST(Letterbox, PicturesAreFittedCentredOnEvenCoordinates) {
    struct Case {
        int fromWidth, fromHeight, toWidth, toHeight;
        int x, y, width, height;
    };
    const Case cases[] = {
        {1440, 1080, 1920, 1080, 240, 0, 1440, 1080},  // 4:3 into 16:9: bars at the sides
        {1920, 1080, 1280, 720, 0, 0, 1280, 720},      // same shape, smaller
        {2560, 1080, 1920, 1080, 0, 134, 1920, 810},   // wider: bars above and below
        {1080, 1920, 1920, 1080, 656, 0, 606, 1080},   // portrait
        {0, 1080, 1920, 1080, 0, 0, 0, 0},
        {1440, 1080, 1920, -2, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto rect = letterboxRect(c.fromWidth, c.fromHeight, c.toWidth, c.toHeight);
        EXPECT_EQ(rect.x, c.x) << c.fromWidth << "x" << c.fromHeight;
        EXPECT_EQ(rect.y, c.y) << c.fromWidth << "x" << c.fromHeight;
        EXPECT_EQ(rect.width, c.width) << c.fromWidth << "x" << c.fromHeight;
        EXPECT_EQ(rect.height, c.height) << c.fromWidth << "x" << c.fromHeight;
    }
}

TEST(Letterbox, AnInvalidatedSessionTransfersNothing) {
    SwsPixelTransfer transfer;
    auto session = transfer.makeLetterboxSession();
    PixelBuffer from(640, 480), to(1280, 720), empty(0, 0);
    EXPECT_TRUE(session->transfer(from, to));
    EXPECT_FALSE(session->transfer(empty, to));
    session->invalidate();
    EXPECT_FALSE(session->transfer(from, to));
}

TEST(PixelBufferPool, ReleasedBuffersComeBackAndOddSizesRoundUp) {
    auto pool = PixelBufferPool::make(1279, 719, 2);
    ASSERT_TRUE(pool);
    const uint8_t* first = nullptr;
    {
        auto buffer = pool->makeBuffer();
        EXPECT_EQ(buffer->width(), 1280);
        EXPECT_EQ(buffer->height(), 720);
        EXPECT_EQ(buffer->bytesPerRow(0) % PixelBuffer::rowAlignment, 0);
        first = buffer->plane(0);
    }
    EXPECT_EQ(pool->makeBuffer()->plane(0), first);
    EXPECT_FALSE(PixelBufferPool::make(0, 720, 3));
    EXPECT_FALSE(PixelBufferPool::make(100000, 720, 3));
    // A buffer outliving its pool is simply freed.
    auto survivor = pool->makeBuffer();
    pool.reset();
    survivor.reset();
}

TEST(InProcessNotifyCenter, DeliversByNameUntilTheObservationGoes) {
    InProcessNotifyCenter center;
    int on = 0, off = 0;
    auto onObservation = center.observe("demand.on", [&] { ++on; });
    auto offObservation = center.observe("demand.off", [&] {
        ++off;
        // Observers may post and observe from inside a delivery.
        center.post("demand.on");
    });
    center.post("demand.off");
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 1);
    center.post("other");
    onObservation.reset();
    center.post("demand.off");
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 2);
}

}  // namespace
}  // namespace tavlin::platform
