#pragma once

// Internal to the D-Bus backends: the login manager's names and the lookup of this process's session.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace tavlin::login1 {

inline const QString service = QStringLiteral("org.freedesktop.login1");
inline const QString path = QStringLiteral("/org/freedesktop/login1");
inline const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// Calls a Manager method with one argument.
QDBusMessage callManager(QDBusConnection& bus, const QString& method, const QVariant& argument,
                         int timeoutMs);

// The reply that names this process's session (an object path): the session it was started in
// ($XDG_SESSION_ID), else the one its process belongs to. An error reply when neither is known.
QDBusMessage findOwnSession(QDBusConnection& bus, int timeoutMs);

}  // namespace tavlin::login1
