#pragma once

// What the programs of the stand-in services share: their bus and the command lines they are given.

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tavlin::standin {

inline void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

inline bool hasFlag(const QStringList& args, const QString& flag) {
    return args.contains(flag);
}

// The argument after `flag`; `fallback` when there is none.
inline QString valueOf(const QStringList& args, const QString& flag, const QString& fallback = {}) {
    const qsizetype at = args.indexOf(flag);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// The bus named by --address; an error on standard error and an unconnected bus when it is not there.
inline QDBusConnection connectToTestBus(const QStringList& args) {
    const QString address = valueOf(args, QStringLiteral("--address"));
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("stand-in"));
    if (!bus.isConnected()) std::fprintf(stderr, "stand-in: cannot connect to %s\n", qPrintable(address));
    return bus;
}

// Hands each line read from standard input to `handle`, then answers "ok" once what the handler sent is
// on the bus. The application quits when standard input closes: the test went away.
inline void readCommands(QCoreApplication& app, QDBusConnection bus,
                         std::function<void(const std::string&)> handle) {
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    auto pending = std::make_shared<std::string>();
    QObject::connect(input, &QSocketNotifier::activated, &app, [&app, bus, handle, pending]() mutable {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending->append(chunk, size_t(got));
        for (size_t end; (end = pending->find('\n')) != std::string::npos; pending->erase(0, end + 1)) {
            handle(pending->substr(0, end));
            // The bus handles this connection's messages in order: once it answers, the signal is out.
            bus.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
            say("ok");
        }
    });
}

// Serves `object` at `path` and below under the name `service`, hands the command lines to `handle`,
// says "ready" and runs until the test goes away. 1 when it cannot serve.
inline int serve(QCoreApplication& app, QDBusConnection bus, const QString& service, const QString& path,
                 QDBusVirtualObject& object, std::function<void(const std::string&)> handle) {
    if (!bus.registerVirtualObject(path, &object, QDBusConnection::SubPath) || !bus.registerService(service)) {
        std::fprintf(stderr, "stand-in: cannot serve %s\n", qPrintable(service));
        return 1;
    }
    readCommands(app, bus, std::move(handle));
    say("ready");
    return app.exec();
}

}  // namespace tavlin::standin
