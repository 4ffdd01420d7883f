#pragma once

#include <optional>
#include <string>

namespace tavlin {

// Where an mdns test stands after trying to enter the network namespace that scripts/test-env.sh made
// for it (avahi-daemon on a private D-Bus, loopback only).
struct MDNSNamespaceStatus {
    std::optional<std::string> skipReason;  // this machine cannot run mdns tests
    std::optional<std::string> error;       // it should, but the environment is broken
};

// Moves the whole process into the namespace (once; later calls only report). Call it from the test
// fixture's SetUp on the main thread, before the test starts threads, so that every thread and child
// process (avahi-browse) is inside:
//     auto ns = enterMDNSNamespace();
//     if (ns.skipReason) GTEST_SKIP() << *ns.skipReason;
//     ASSERT_FALSE(ns.error) << *ns.error;
MDNSNamespaceStatus enterMDNSNamespace();

}  // namespace tavlin
