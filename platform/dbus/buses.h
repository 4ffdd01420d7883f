#pragma once

// Internal to the D-Bus backends: opening a bus and reading what it answered.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <optional>
#include <string>

namespace tavlin::buses {

// A private connection named `name`: to the bus at `address` (such as "unix:path=..."), else to
// `fallback`. Close it with QDBusConnection::disconnectFromBus(name).
QDBusConnection open(const std::optional<std::string>& address, QDBusConnection::BusType fallback,
                     const QString& name);

// The bus itself answered that nobody owns the called name: the service is not running.
bool nobodyOwnsTheName(const QDBusMessage& reply);

}  // namespace tavlin::buses
