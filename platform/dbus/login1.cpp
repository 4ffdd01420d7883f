#include "platform/dbus/login1.h"

#include <unistd.h>

#include <cstdlib>

namespace tavlin::login1 {

QDBusMessage callManager(QDBusConnection& bus, const QString& method, const QVariant& argument,
                         int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, managerInterface, method);
    call << argument;
    return bus.call(call, QDBus::Block, timeoutMs);
}

QDBusMessage findOwnSession(QDBusConnection& bus, int timeoutMs) {
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
        QDBusMessage reply = callManager(bus, QStringLiteral("GetSession"), QString::fromUtf8(id), timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return reply;
    }
    return callManager(bus, QStringLiteral("GetSessionByPID"), QVariant::fromValue(uint(::getpid())),
                       timeoutMs);
}

}  // namespace tavlin::login1
