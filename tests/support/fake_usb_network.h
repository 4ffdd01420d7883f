#pragma once

// A computer a phone shares its network with over a USB cable, in a sysfs tree of its own: usb0 is run
// by rndis_host, eth0 by e1000e, and lo has no device. usb0 holds 192.168.42.129/24 and a link-local
// IPv6 address, eth0 holds 192.168.1.5/24; each also holds one loopback address of its own (usb0
// 127.0.0.1, eth0 127.0.0.2), so that a phone on loopback sits behind the one whose address it sends from.

#include <filesystem>
#include <string>
#include <vector>

#include "TavlinMac/transport/server/network_interfaces.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

class FakeUSBNetwork {
  public:
    static constexpr const char* usbPhoneAddress = "127.0.0.1";
    static constexpr const char* lanPhoneAddress = "127.0.0.2";

    FakeUSBNetwork();

    // The interface list above with this tree; valid while this object lives.
    NetworkSystem system() const;
    static std::vector<InterfaceAddress> addresses();
    // Adds class/net/NAME/device/driver, a link to a driver directory named `driver`.
    void addDriver(const std::string& interfaceName, const std::string& driver);
    const std::filesystem::path& sysfsRoot() const { return tree_.path(); }

  private:
    TempDir tree_{"tavlin-sysfs"};
};

}  // namespace tavlin
