#pragma once

// The connection registry's rules, shared by the servers whose state records hold the same fields:
// activeTCPConnections, activeUDPConnections, authenticatedUDPConnections, udpTransportCache and
// latestUDPByDevice. Each function runs under the caller's state lock and only changes the record;
// what it hands back is cancelled by the caller after the lock is released.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "TavlinMac/transport/server/network_connection.h"

namespace tavlin::connection_registry {

// Registers a TCP connection unless `limit` are registered. With the registry full, peers that never
// finished a request head cannot lock a phone out: the oldest of them (identities grow, so the first
// found) gives its slot up and lands in `evicted`. False when the newcomer is refused.
template <class State, class Connection>
bool admitTCP(State& s, const std::shared_ptr<Connection>& connection, size_t limit,
              std::shared_ptr<Connection>& evicted) {
    if (s.activeTCPConnections.size() >= limit) {
        auto oldest =
            std::find_if(s.activeTCPConnections.begin(), s.activeTCPConnections.end(),
                         [](const auto& entry) { return !entry.second->hasCompletedRequestHead(); });
        if (oldest == s.activeTCPConnections.end()) return false;
        evicted = std::move(oldest->second);
        s.activeTCPConnections.erase(oldest);
    }
    s.activeTCPConnections.emplace(connection->id(), connection);
    return true;
}

// Registers a UDP flow with its transport unless `limit` are registered.
template <class State, class Kind>
bool admitUDP(State& s, const std::shared_ptr<UdpFlow>& flow, Kind transport, size_t limit) {
    if (s.activeUDPConnections.size() >= limit) return false;
    s.activeUDPConnections.emplace(flow->id(), flow);
    s.udpTransportCache[flow->id()] = transport;
    return true;
}

// A datagram of the device authenticated on the flow: the flow counts as authenticated and becomes
// the device's newest, and the device's older flow, if any, leaves the registry (into `superseded`).
// False when the flow is no longer registered: a datagram still in the pipe after a stop, or on a flow
// given up, must not bring it back.
template <class State>
bool takeAuthenticatedFlow(State& s, const std::string& deviceID, const std::shared_ptr<UdpFlow>& flow,
                           std::shared_ptr<UdpFlow>& superseded) {
    if (s.activeUDPConnections.count(flow->id()) == 0) return false;
    s.authenticatedUDPConnections.insert(flow->id());
    auto& latest = s.latestUDPByDevice[deviceID];
    if (latest == flow) return true;
    superseded = std::exchange(latest, flow);
    if (superseded) {
        s.activeUDPConnections.erase(superseded->id());
        s.authenticatedUDPConnections.erase(superseded->id());
        s.udpTransportCache.erase(superseded->id());
    }
    return true;
}

}  // namespace tavlin::connection_registry
