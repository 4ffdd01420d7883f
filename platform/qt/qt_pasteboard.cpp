#include "platform/qt/qt_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>

#include "base/logger.h"

namespace tavlin {

struct QtPasteboard::Impl {
    std::shared_ptr<ClipboardChangeCounter> counter;
    // Set only under xcb, where it reads the same clipboard that Qt serves.
    std::shared_ptr<ClipboardSelectionReader> reader;
    // Counts Qt's change signals when there is no counter.
    std::atomic<int64_t> localCount{0};
    QObject context;
    // The content we put there last; the clipboard deletes it when it is replaced.
    QPointer<QMimeData> written;

    QClipboard* clipboard() const { return QGuiApplication::clipboard(); }
    bool counted() const { return counter && counter->available(); }

    // Whether this read goes through the reader: always off the GUI thread; on it only for content
    // another program owns.
    bool throughReader() const {
        if (!reader) return false;
        if (QThread::currentThread() != context.thread()) return true;
        auto* board = clipboard();
        return !board || !board->ownsClipboard();
    }

    // Qt's copy of the content: our own, or, without a reader, whatever Qt fetched.
    const QMimeData* mimeData() const {
        auto* board = clipboard();
        return board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    }

    // The bytes of one of Qt's representations, measured before anything is copied.
    static std::optional<QByteArray> qtBytes(const QMimeData& mime, std::string_view type) {
        if (type == pasteboard_type::text) {
            // Qt finds the text among the encodings the owner offers (UTF8_STRING, text/plain…).
            if (!mime.hasText()) return std::nullopt;
            return mime.text().toUtf8();
        }
        const QString format = QString::fromUtf8(type.data(), qsizetype(type.size()));
        if (!mime.hasFormat(format)) return std::nullopt;
        return mime.data(format);
    }
};

QtPasteboard::QtPasteboard(std::shared_ptr<ClipboardChangeCounter> counter,
                           std::shared_ptr<ClipboardSelectionReader> reader)
    : impl_(std::make_unique<Impl>()) {
    impl_->counter = std::move(counter);
    if (reader && reader->available() && QGuiApplication::platformName() == QLatin1String("xcb"))
        impl_->reader = std::move(reader);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        logFor("platform")
            .info("clipboard: under the Qt platform \"" + QGuiApplication::platformName().toStdString() +
                  "\" the clipboard stays inside this process");
    }
    if (auto* clipboard = impl_->clipboard()) {
        QObject::connect(clipboard, &QClipboard::changed, &impl_->context,
                         [impl = impl_.get()](QClipboard::Mode mode) {
                             if (mode == QClipboard::Clipboard) impl->localCount.fetch_add(1);
                         });
    }
}

QtPasteboard::~QtPasteboard() = default;

int64_t QtPasteboard::changeCount() {
    return changeCountNow();
}

int64_t QtPasteboard::changeCountNow() {
    if (impl_->counted()) return impl_->counter->countNow();
    return impl_->localCount.load();
}

bool QtPasteboard::readsOnCallerThread() const {
    return impl_->reader != nullptr;
}

std::optional<std::vector<std::string>> QtPasteboard::types() {
    // An owner that did not answer leaves the content unknown, not empty.
    if (impl_->throughReader()) return impl_->reader->types();
    std::vector<std::string> out;
    const QMimeData* mime = impl_->mimeData();
    if (!mime) return out;
    for (const auto& format : mime->formats()) out.push_back(format.toStdString());
    return out;
}

std::optional<int64_t> QtPasteboard::knownSize(std::string_view type) {
    // Another program's content is measured only by fetching it.
    if (impl_->reader) return std::nullopt;
    const QMimeData* mime = impl_->mimeData();
    if (!mime) return std::nullopt;
    const auto bytes = Impl::qtBytes(*mime, type);
    if (!bytes) return std::nullopt;
    return int64_t(bytes->size());
}

PasteboardData QtPasteboard::read(std::string_view type, int64_t maxBytes) {
    if (impl_->throughReader()) return impl_->reader->read(type, maxBytes);
    const QMimeData* mime = impl_->mimeData();
    if (!mime) return PasteboardData::absent();
    const auto bytes = Impl::qtBytes(*mime, type);
    if (!bytes) return PasteboardData::absent();
    if (bytes->size() > maxBytes) return PasteboardData::over(int64_t(bytes->size()));
    return PasteboardData::within(std::string(bytes->constData(), size_t(bytes->size())));
}

bool QtPasteboard::write(const PasteboardItem& item) {
    auto* clipboard = impl_->clipboard();
    if (!clipboard) return false;
    auto* mime = new QMimeData;
    for (const auto& representation : item) {
        if (representation.type == pasteboard_type::text) {
            mime->setText(QString::fromStdString(representation.bytes));
        } else {
            mime->setData(QString::fromStdString(representation.type),
                          QByteArray(representation.bytes.data(), qsizetype(representation.bytes.size())));
        }
    }
    impl_->written = mime;
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    return ownsContent();
}

int64_t QtPasteboard::clear() {
    // An empty content of our own: asking Qt to drop the content does nothing while another program
    // owns the clipboard.
    write({});
    return changeCount();
}

bool QtPasteboard::ownsContent() {
    auto* clipboard = impl_->clipboard();
    if (!clipboard || !impl_->written) return false;
    // Under xcb another program may have taken the clipboard, or refused us it, without Qt's copy of
    // the content going yet.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard()) return false;
    return clipboard->mimeData(QClipboard::Clipboard) == impl_->written.data();
}

}  // namespace tavlin
