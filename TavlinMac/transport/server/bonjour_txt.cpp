#include "TavlinMac/transport/server/bonjour_txt.h"

namespace tavlin {

namespace {

// The phone reads "v" as the protocol generation and "os" as the host platform, which stays "mac" on
// the wire whatever we run on.
ServiceTXTRecord commonHead(CVSessionMode mode) {
    return {{"v", "2"}, {"os", "mac"}, {"m", std::string(shortCode(mode))}};
}

// The TCP record's keys after its head.
void appendTCPKeys(ServiceTXTRecord& txt, uint16_t udpPort, uint16_t tcpPort, const std::optional<std::string>& ip,
                   const std::string& macName) {
    txt.push_back({"udp", std::to_string(udpPort)});
    if (tcpPort != 0) txt.push_back({"tcp", std::to_string(tcpPort)});
    if (ip) txt.push_back({"ip", *ip});
    txt.push_back({"n", macName});
}

const std::string preLoginMark(shortCode(CVSessionMode::preLogin));

}  // namespace

ServiceTXTRecord bonjourUDPTXTRecord(CVSessionMode mode, const std::string& macName) {
    ServiceTXTRecord txt = commonHead(mode);
    txt.push_back({"n", macName});
    return txt;
}

ServiceTXTRecord bonjourTCPTXTRecord(CVSessionMode mode, uint16_t udpPort, uint16_t tcpPort,
                                     const std::optional<std::string>& ip, const std::string& macName) {
    ServiceTXTRecord txt = commonHead(mode);
    appendTCPKeys(txt, udpPort, tcpPort, ip, macName);
    return txt;
}

ServiceTXTRecord preLoginUDPTXTRecord(const std::string& macName) {
    return {{"v", "2"}, {"n", macName}, {"m", preLoginMark}};
}

ServiceTXTRecord preLoginTCPTXTRecord(uint16_t udpPort, uint16_t tcpPort, const std::optional<std::string>& ip,
                                      const std::string& macName) {
    ServiceTXTRecord txt{{"v", "2"}, {"m", preLoginMark}};
    appendTCPKeys(txt, udpPort, tcpPort, ip, macName);
    return txt;
}

}  // namespace tavlin
