#include "platform/dbus/buses.h"

namespace tavlin::buses {

QDBusConnection open(const std::optional<std::string>& address, QDBusConnection::BusType fallback,
                     const QString& name) {
    return address ? QDBusConnection::connectToBus(QString::fromStdString(*address), name)
                   : QDBusConnection::connectToBus(fallback, name);
}

bool nobodyOwnsTheName(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage) return false;
    const QString name = reply.errorName();
    return name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace tavlin::buses
