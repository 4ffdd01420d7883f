#include "platform/dbus/screen_saver.h"

#include <QDBusMessage>

#include "platform/dbus/buses.h"

namespace tavlin::screensaver {

std::optional<bool> readActive(QDBusConnection& bus, int timeoutMs) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetActive"));
    // Asking must not start a screen saver that is not running.
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (buses::nobodyOwnsTheName(reply)) return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant value = reply.arguments().front();
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

}  // namespace tavlin::screensaver
