#include "tests/support/fake_usb_network.h"

namespace tavlin {

namespace {

InterfaceAddress entry(std::string name, InterfaceAddress::Family family, std::string host,
                       std::optional<std::string> netmask, bool loopback = false) {
    return {std::move(name), family, true, true, loopback, std::move(host), std::move(netmask), false};
}

}  // namespace

FakeUSBNetwork::FakeUSBNetwork() {
    std::filesystem::create_directories(tree_.path() / "class/net/lo");
    addDriver("usb0", "rndis_host");
    addDriver("eth0", "e1000e");
}

void FakeUSBNetwork::addDriver(const std::string& interfaceName, const std::string& driver) {
    const auto driverDir = tree_.path() / "bus/usb/drivers" / driver;
    const auto deviceDir = tree_.path() / "devices" / interfaceName;
    std::filesystem::create_directories(driverDir);
    std::filesystem::create_directories(deviceDir);
    std::filesystem::create_directories(tree_.path() / "class/net" / interfaceName);
    std::filesystem::create_directory_symlink(deviceDir,
                                              tree_.path() / "class/net" / interfaceName / "device");
    std::filesystem::create_directory_symlink(driverDir, deviceDir / "driver");
}

NetworkSystem FakeUSBNetwork::system() const {
    return {[] { return addresses(); }, tree_.path()};
}

std::vector<InterfaceAddress> FakeUSBNetwork::addresses() {
    using Family = InterfaceAddress::Family;
    return {
        entry("lo", Family::ipv4, "127.0.0.1", "255.0.0.0", true),
        entry("usb0", Family::ipv4, "192.168.42.129", "255.255.255.0"),
        entry("usb0", Family::ipv4, usbPhoneAddress, "255.255.255.255"),
        entry("usb0", Family::ipv6, "fe80::3c:42ff:fe00:1%usb0", "ffff:ffff:ffff:ffff::"),
        entry("eth0", Family::ipv4, "192.168.1.5", "255.255.255.0"),
        entry("eth0", Family::ipv4, lanPhoneAddress, "255.255.255.255"),
    };
}

}  // namespace tavlin
