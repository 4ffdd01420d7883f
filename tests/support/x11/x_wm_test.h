#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_test_display.h"

namespace tavlin {

// A test on the display with a window manager that scripts/test-env.sh starts (TAVLIN_WM_DISPLAY). The
// connections the test and the code under test open while it runs go to that display. The test's
// windows go with it; the desktop it changes is put back before and after.
class XWindowManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* wmDisplay = std::getenv("TAVLIN_WM_DISPLAY");
        ASSERT_TRUE(wmDisplay && *wmDisplay)
            << "no window-manager display (run the wm tests under scripts/test-env.sh)";
        display_.emplace("DISPLAY", std::string(wmDisplay));
        x.emplace();
        ASSERT_FALSE(x->error()) << *x->error();
        resetDesktop();
    }
    void TearDown() override {
        if (x) resetDesktop();
        x.reset();
        display_.reset();
    }

    void resetDesktop() {
        x->sendRootMessage("_NET_SHOWING_DESKTOP", {0});
        x->sendRootMessage("_NET_CURRENT_DESKTOP", {0, 0});
    }

    // Activates a window as a pager would; true once the window manager has made it the active one.
    bool activateAndWait(uint32_t window) {
        x->sendRootMessage("_NET_ACTIVE_WINDOW", {2, 0, 0}, window);
        return waitUntil([&] { return x->activeWindow() == window; });
    }

    std::optional<XTestDisplay> x;

  private:
    std::optional<ScopedEnv> display_;
};

}  // namespace tavlin
