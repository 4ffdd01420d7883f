// The pairing output on standard output: the link when there is one, else the code and the ports;
// one line per change, never a half-updated state, nothing while stopped.
#include <gtest/gtest.h>

#include "TavlinMac/shell/pairing_link_printer.h"
#include "tests/shell/coordinator_fakes.h"

namespace tavlin {
namespace {

TEST(PairingLinkPrinter, OneLinePerChangeOfTheLink) {
    CoordinatorRig rig;
    auto& c = rig.make();
    std::vector<std::string> lines;
    PairingLinkPrinter printer(c, rig.actor, [&](const std::string& line) { lines.push_back(line); });
    rig.actor->runPending();
    EXPECT_TRUE(lines.empty());

    rig.startAndSucceed();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Pairing link: " + *c.state().pairURI());

    c.refreshInterfaces();
    rig.actor->runPending();
    EXPECT_EQ(lines.size(), 1u);

    c.regeneratePairingToken();
    rig.actor->runPending();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1], lines[0]);

    c.stop();
    rig.actor->runPending();
    EXPECT_EQ(lines.size(), 2u);
    // The same link again after a restart is news to whoever reads the output.
    rig.startAndSucceed();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], lines[1]);
}

TEST(PairingLinkPrinter, WithoutAnInterfaceTheCodeAndThePorts) {
    CoordinatorRig rig(std::vector<NetworkInterfaceInfo>{});
    auto& c = rig.make();
    std::vector<std::string> lines;
    PairingLinkPrinter printer(c, rig.actor, [&](const std::string& line) { lines.push_back(line); });
    c.start();
    rig.server->succeed(0, 19801, 19802);
    rig.actor->runPending();
    ASSERT_EQ(lines.size(), 1u);
    const auto code = rig.factory.store->activePairingToken()->token;
    EXPECT_EQ(lines[0],
              "Pairing code: " + code + " (no network interface for a link; TCP port 19801, UDP port 19802)");
}

}  // namespace
}  // namespace tavlin
