#pragma once

#include <gtest/gtest.h>

#include "tests/support/x11/x_test_display.h"

namespace tavlin {

// A test on the shared display of scripts/test-env.sh. The scene the tests change (monitors, held
// buttons and keys, Caps Lock, the active window) is reset before and after each, since a test that
// died may have left its own behind.
class XDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(x.error()) << *x.error();
        resetScene();
    }
    void TearDown() override { resetScene(); }

    void resetScene() {
        x.clearMonitors();
        x.releaseEverything();
        x.setCapsLocked(false);
        x.setActiveWindow(0);
    }

    // Two 640×800 monitors side by side, the primary one on the right.
    void setTwoMonitorsPrimaryOnTheRight() {
        x.setMonitors({{"TAVLIN-LEFT", {0, 0, 640, 800}, false}, {"TAVLIN-RIGHT", {640, 0, 640, 800}, true}});
    }

    XTestDisplay x;
};

}  // namespace tavlin
