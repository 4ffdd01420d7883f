// The current cursor read through XFixes, and the cursor terrain of a real display reaching a phone:
// sealed move packets through the server and the engine, the observer's probes of the X cursor, and
// the cursorTerrain packets the server sends back.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/system_cursor_terrain_observer.h"
#include "platform/x11/x11_cursor.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/support/phone_link.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_cursor_window.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

using Kind = CVCursorTerrainKind;

// The X cursor, counting the reads of the current one.
class CountingCursor final : public Cursor {
  public:
    bool available() const override { return inner_.available(); }
    std::optional<CursorMetrics> currentMetrics() override {
        ++reads;
        return inner_.currentMetrics();
    }
    std::optional<CursorImage> currentImage() override {
        ++reads;
        return inner_.currentImage();
    }
    std::optional<CursorMetrics> standardMetrics(StandardCursor cursor) override {
        return inner_.standardMetrics(cursor);
    }
    std::atomic<int> reads = 0;

  private:
    X11Cursor inner_;
};

class X11CursorTest : public XDisplayTest {
  protected:
    void TearDown() override {
        link.stop();
        engine.reset();
        observer.reset();
        window.reset();
        XDisplayTest::TearDown();
    }

    // Covers the whole screen: "left_ptr" on the left half, "xterm" on the right one.
    void showNamedCursors() {
        window = std::make_unique<XCursorWindow>(Rect{0, 0, 1280, 800}, "left_ptr", "xterm");
        ASSERT_FALSE(window->error()) << *window->error();
    }

    // The shape under the pointer once it shows the wanted name.
    std::optional<CursorMetrics> cursorNamed(X11Cursor& cursor, const std::string& name) {
        std::optional<CursorMetrics> seen;
        waitUntil([&] {
            seen = cursor.currentMetrics();
            return seen && seen->name == name;
        });
        return seen;
    }

    // The next terrain report a phone receives, past any other packet.
    std::optional<CVPacket::cursorTerrain> nextTerrain() {
        for (;;) {
            const std::optional<CVPacket> packet = phone->receivePacket(10.0);
            if (!packet) return std::nullopt;
            if (const auto* terrain = std::get_if<CVPacket::cursorTerrain>(&packet->value)) return *terrain;
        }
    }

    std::unique_ptr<XCursorWindow> window;
    std::shared_ptr<SystemCursorTerrainObserver> observer;
    std::shared_ptr<InjectionEngine> engine;
    PhoneLink link;
    SimulatedPhone* phone = nullptr;
};

TEST_F(X11CursorTest, ReadsTheNamedCursorUnderThePointer) {
    X11Cursor cursor;
    ASSERT_TRUE(cursor.available());
    showNamedCursors();
    x.warp(300, 400);
    const auto left = cursorNamed(cursor, "left_ptr");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->width, 16);
    EXPECT_EQ(left->height, 16);
    EXPECT_EQ(left->hotX, 0);
    EXPECT_EQ(left->hotY, 0);

    x.warp(900, 400);
    const auto right = cursorNamed(cursor, "xterm");
    ASSERT_TRUE(right);
    EXPECT_NE(right->serial, left->serial);
    const auto image = cursor.currentImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->shape.name, "xterm");
    ASSERT_EQ(image->pixels.size(), 256u);
    EXPECT_EQ(image->pixels.front() >> 24, 0xFFu);  // opaque
    // No standard cursor shapes on X: only names and shapes classify.
    EXPECT_EQ(cursor.standardMetrics(StandardCursor::iBeam), std::nullopt);
}

TEST_F(X11CursorTest, APhoneMovingOverNamedCursorsAndIntoTheEdgeIsToldTheTerrain) {
    showNamedCursors();
    auto displays = std::make_shared<X11Displays>();
    auto poster = std::make_shared<X11EventPoster>(displays);
    ASSERT_TRUE(poster->available());
    auto cursor = std::make_shared<CountingCursor>();
    SystemCursorTerrainObserver::Dependencies terrain;
    terrain.cursor = cursor;
    terrain.poster = poster;
    terrain.displays = displays;
    observer = std::make_shared<SystemCursorTerrainObserver>(std::move(terrain));
    InjectionEngine::Dependencies deps;
    deps.poster = poster;
    deps.displays = displays;
    deps.hooks.motion = observer;
    engine = std::make_shared<InjectionEngine>(false, std::move(deps));

    ASSERT_TRUE(link.start(engine, "phone-terrain", [&](NetworkServer::Services& services) {
        services.cursorTerrainObserver = observer;
    }));
    phone = link.phone.get();

    x.warp(400, 400);
    // About 320 pixels to the right: onto the "xterm" half.
    phone->sendPacket(CVPacket::move{40, 0, 8});
    auto told = nextTerrain();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, Kind::iBeam);
    EXPECT_EQ(told->edgeMask, 0);
    EXPECT_GE(x.pointer().x, 640);

    // Back onto the "left_ptr" half: the arrow, without waiting for the kind spacing.
    phone->sendPacket(CVPacket::move{-40, 0, 8});
    told = nextTerrain();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, Kind::arrow);
    EXPECT_EQ(told->edgeMask, 0);

    // Against the left edge of the screen.
    phone->sendPacket(CVPacket::move{-3000, 0, 8});
    told = nextTerrain();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, Kind::arrow);
    EXPECT_EQ(told->edgeMask, 1);
    EXPECT_EQ(x.pointer().x, 0);

    // Switched off, moves onto the "xterm" half look at nothing and tell nothing.
    observer->waitUntilIdle();
    observer->setEnabled(false);
    const int reads = cursor->reads;
    phone->sendPacket(CVPacket::move{40, 0, 8});
    phone->sendPacket(CVPacket::move{40, 0, 8});
    EXPECT_TRUE(waitUntil([&] { return x.pointer().x >= 640; }));
    observer->waitUntilIdle();
    EXPECT_EQ(cursor->reads, reads);
    // On again, with everything told so far forgotten: the iBeam is news.
    observer->setEnabled(true);
    phone->sendPacket(CVPacket::move{1, 0, 8});
    told = nextTerrain();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, Kind::iBeam);
    EXPECT_EQ(told->edgeMask, 0);
}

}  // namespace
}  // namespace tavlin
