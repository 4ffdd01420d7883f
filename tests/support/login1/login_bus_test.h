#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/login1/login1_stand_in.h"
#include "tests/support/login1/qt_core_application.h"
#include "tests/support/scoped_env.h"

namespace tavlin {

// A test on the private login bus of scripts/test-env.sh, with no session id of the caller's own.
class LoginBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        address = Login1StandIn::busAddress();
        ASSERT_TRUE(address)
            << "TAVLIN_LOGIN_BUS_ADDRESS is not set: run the dbus tests under scripts/test-env.sh";
        ensureQtCoreApplication();
    }
    std::optional<std::string> address;
    ScopedEnv noSessionID{"XDG_SESSION_ID", std::nullopt};
};

}  // namespace tavlin
