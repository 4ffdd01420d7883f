// Another program on the clipboard, for the x11 tests; always on Qt's xcb platform.
//   own DIR   owns the clipboard with the representations listed in DIR/manifest (one type a line; the
//             bytes of the n-th in DIR/n), prints "owned" and keeps them until standard input closes.
//   dump DIR  writes what the clipboard holds into DIR the same way ("text/plain" as decoded text) and
//             exits.
#include <unistd.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int own(QGuiApplication& app, const QString& dir) {
    const auto types = QString::fromUtf8(readAll(dir + "/manifest")).split('\n', Qt::SkipEmptyParts);
    auto* mime = new QMimeData;
    for (int i = 0; i < types.size(); ++i) {
        const QByteArray bytes = readAll(dir + "/" + QString::number(i));
        if (types[i] == "text/plain") {
            mime->setText(QString::fromUtf8(bytes));
        } else {
            mime->setData(types[i], bytes);
        }
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    if (!QGuiApplication::clipboard()->ownsClipboard()) {
        std::fprintf(stderr, "could not own the clipboard\n");
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}

int dump(const QString& dir) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QByteArray manifest;
    int index = 0;
    if (mime) {
        for (const auto& format : mime->formats()) {
            const QByteArray bytes = format == "text/plain" ? mime->text().toUtf8() : mime->data(format);
            if (!writeAll(dir + "/" + QString::number(index++), bytes)) return 1;
            manifest += format.toUtf8() + '\n';
        }
    }
    return writeAll(dir + "/manifest", manifest) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s own|dump DIR\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    const QString mode = QString::fromUtf8(argv[1]);
    const QString dir = QString::fromUtf8(argv[2]);
    if (mode == "own") return own(app, dir);
    if (mode == "dump") return dump(dir);
    return 2;
}
