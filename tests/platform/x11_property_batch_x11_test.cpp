// Reads sent together on Xlib's own connection: each reply reaches its own ticket whatever the order
// they are taken in, a failed request spoils only itself, and what a batch leaves untaken disturbs
// nothing the connection does afterwards.
#include <gtest/gtest.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_property_batch.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_managed_window.h"

#include <X11/Xatom.h>

namespace tavlin {
namespace {

// An id no client holds.
constexpr ::Window goneWindow = 0x7FFFFFF;

class X11PropertyBatchTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        connection = x11::Connection::open("batch test");
        ASSERT_TRUE(connection);
        ManagedWindowSpec spec;
        spec.area = {40, 50, 200, 120};
        spec.pid = 4321;
        spec.title = "Первый";
        window.emplace(spec);
        ASSERT_FALSE(window->error()) << *window->error();
        ::Display* d = connection->display();
        pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        nameAtom = XInternAtom(d, "_NET_WM_NAME", False);
    }

    ::Display* display() { return connection->display(); }
    ::Window w() { return window->window(); }

    std::unique_ptr<x11::Connection> connection;
    std::optional<XManagedWindow> window;
    Atom pidAtom = 0, nameAtom = 0;
};

TEST_F(X11PropertyBatchTest, EachReplyReachesItsTicketAndAFailedRequestSpoilsOnlyItself) {
    std::lock_guard lock(connection->mutex());
    x11::RequestBatch batch(display());
    const auto title = batch.property(w(), nameAtom, AnyPropertyType, x11::textPropertyLongs);
    const auto gone = batch.property(goneWindow, pidAtom, XA_CARDINAL, 1);
    const auto geometry = batch.geometry(w());
    const auto goneGeometry = batch.geometry(goneWindow);
    const auto pid = batch.property(w(), pidAtom, XA_CARDINAL, 1);
    const auto viewable = batch.attributes(w());
    const auto origin = batch.translation(w(), connection->root());
    const auto missing =
        batch.property(w(), XInternAtom(display(), "TAVLIN_NEVER_SET", False), XA_CARDINAL, 1);

    // Taken back to front.
    const auto none = batch.takeProperty(missing);
    ASSERT_TRUE(none) << "a missing property is an answer, not a failure";
    EXPECT_EQ(none->type, Atom(None));
    EXPECT_EQ(x11::cardinalOf(none, XA_CARDINAL), std::nullopt);
    EXPECT_EQ(batch.takeTranslation(origin), (std::pair<int, int>{40, 50}));
    EXPECT_EQ(batch.takeViewable(viewable), true);
    EXPECT_EQ(x11::cardinalOf(batch.takeProperty(pid), XA_CARDINAL), 4321ul);
    EXPECT_FALSE(batch.takeGeometry(goneGeometry));
    const auto size = batch.takeGeometry(geometry);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 200u);
    EXPECT_EQ(size->height, 120u);
    EXPECT_FALSE(batch.takeProperty(gone));
    EXPECT_EQ(x11::textOf(batch.takeProperty(title)), "Первый");
    EXPECT_FALSE(batch.takeProperty(title)) << "a reply is taken once";
}

TEST_F(X11PropertyBatchTest, WhatABatchLeavesUntakenDisturbsNothingAfterIt) {
    std::lock_guard lock(connection->mutex());
    x11::ErrorTrap trap;
    for (int round = 0; round < 3; ++round) {
        x11::RequestBatch batch(display());
        for (int i = 0; i < 200; ++i) {
            batch.property(w(), pidAtom, XA_CARDINAL, 1);
            batch.property(goneWindow, nameAtom, AnyPropertyType, 1);
            batch.attributes(goneWindow);
        }
        // One taken from the middle; the rest are dropped with the batch.
        const auto taken = batch.property(w(), nameAtom, AnyPropertyType, x11::textPropertyLongs);
        batch.property(w(), pidAtom, XA_CARDINAL, 1);
        EXPECT_EQ(x11::textOf(batch.takeProperty(taken)), "Первый");
    }
    // Xlib's own requests on the connection still get their own replies, and the failures of the
    // dropped requests never reached its error handler.
    EXPECT_EQ(x11::cardinalProperty(display(), w(), pidAtom, XA_CARDINAL), 4321ul);
    EXPECT_EQ(x11::textProperty(display(), w(), nameAtom), "Первый");
    XSync(display(), False);
    EXPECT_EQ(trap.firstError(), 0);
    x11::RequestBatch after(display());
    EXPECT_EQ(x11::cardinalOf(after.takeProperty(after.property(w(), pidAtom, XA_CARDINAL, 1)), XA_CARDINAL),
              4321ul);
}

}  // namespace
}  // namespace tavlin
