// A fresh driver loaded and initialized by the simulated host, on a fake host clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "mic-driver/corvane_mic.h"
#include "tests/support/mic_host/fake_host_clock.h"
#include "tests/support/mic_host/simulated_audio_host.h"

namespace tavlin::test {

using namespace tavlin::hal;
using namespace tavlin::corvane_mic;

// The four-character code of a four-letter text, for tables of cases.
inline UInt32 code(const char* text) {
    return (UInt32(UInt8(text[0])) << 24) | (UInt32(UInt8(text[1])) << 16) | (UInt32(UInt8(text[2])) << 8) |
           UInt32(UInt8(text[3]));
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetDriverState();
        clock = std::make_unique<FakeHostClock>();
        host = std::make_unique<SimulatedAudioHost>(CorvaneMicPlugInFactory);
        ASSERT_TRUE(host->load());
        ASSERT_EQ(host->initialize(), 0);
    }
    void TearDown() override {
        host.reset();
        clock.reset();
        resetDriverState();
    }

    std::unique_ptr<FakeHostClock> clock;
    std::unique_ptr<SimulatedAudioHost> host;
};

}  // namespace tavlin::test
