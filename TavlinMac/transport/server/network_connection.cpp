#include "TavlinMac/transport/server/network_connection.h"

#include <atomic>

namespace tavlin {

namespace {

std::atomic<ConnectionID> nextConnectionID{1};

}  // namespace

NetworkConnection::NetworkConnection() : id_(nextConnectionID.fetch_add(1, std::memory_order_relaxed)) {}

}  // namespace tavlin
