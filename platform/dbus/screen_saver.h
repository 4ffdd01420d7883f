#pragma once

// Internal to the D-Bus backends: the desktop's screen saver service on the user's session bus.

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace tavlin::screensaver {

inline const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
inline const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
inline const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");

// GetActive: true or false as the screen saver answers; false when no screen saver owns the name
// (one that could be started is not started for the question); none when the call failed otherwise.
std::optional<bool> readActive(QDBusConnection& bus, int timeoutMs);

}  // namespace tavlin::screensaver
