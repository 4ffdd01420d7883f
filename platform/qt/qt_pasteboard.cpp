#include "platform/qt/qt_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <utility>

#include "base/guarded.h"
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

    // What our last write put on the clipboard, with the change count that write produced, for the
    // reads off the GUI thread: asking the display server for our own content would have this very
    // thread serve it, however large. The bytes are shared with Qt's copy, not copied.
    struct Own {
        int64_t changeCount = 0;
        std::vector<std::pair<std::string, QByteArray>> representations;

        const QByteArray* bytes(std::string_view type) const {
            for (const auto& [name, data] : representations) {
                if (name == type) return &data;
            }
            return nullptr;
        }
    };
    Guarded<std::shared_ptr<const Own>> own;

    // Our content while the clipboard has not changed since we wrote it: the count moves with every
    // owner, ours included, so the record needs no GUI thread to be judged current.
    std::shared_ptr<const Own> currentOwn() const {
        if (!reader || !counted()) return nullptr;
        auto record = own.snapshot();
        if (!record || counter->countNow() != record->changeCount) return nullptr;
        return record;
    }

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
                         [impl = impl_.get(), clipboard](QClipboard::Mode mode) {
                             if (mode != QClipboard::Clipboard) return;
                             impl->localCount.fetch_add(1);
                             // Another program's content: ours, and the bytes the record shares, go.
                             if (!clipboard->ownsClipboard())
                                 impl->own.withLock([](auto& record) { record.reset(); });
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
    if (impl_->throughReader()) {
        if (const auto own = impl_->currentOwn()) {
            std::vector<std::string> out;
            for (const auto& [type, bytes] : own->representations) out.push_back(type);
            return out;
        }
        // An owner that did not answer leaves the content unknown, not empty.
        return impl_->reader->types();
    }
    std::vector<std::string> out;
    const QMimeData* mime = impl_->mimeData();
    if (!mime) return out;
    for (const auto& format : mime->formats()) out.push_back(format.toStdString());
    return out;
}

std::optional<int64_t> QtPasteboard::knownSize(std::string_view type) {
    if (impl_->reader) {
        // Ours is known by what we wrote; another program's content is measured only by fetching it.
        const auto own = impl_->currentOwn();
        const QByteArray* bytes = own ? own->bytes(type) : nullptr;
        if (!bytes) return std::nullopt;
        return int64_t(bytes->size());
    }
    const QMimeData* mime = impl_->mimeData();
    if (!mime) return std::nullopt;
    const auto bytes = Impl::qtBytes(*mime, type);
    if (!bytes) return std::nullopt;
    return int64_t(bytes->size());
}

namespace {

PasteboardData bounded(const QByteArray* bytes, int64_t maxBytes) {
    if (!bytes) return PasteboardData::absent();
    if (bytes->size() > maxBytes) return PasteboardData::over(int64_t(bytes->size()));
    return PasteboardData::within(std::string(bytes->constData(), size_t(bytes->size())));
}

}  // namespace

PasteboardData QtPasteboard::read(std::string_view type, int64_t maxBytes) {
    if (impl_->throughReader()) {
        if (const auto own = impl_->currentOwn()) return bounded(own->bytes(type), maxBytes);
        return impl_->reader->read(type, maxBytes);
    }
    const QMimeData* mime = impl_->mimeData();
    if (!mime) return PasteboardData::absent();
    const auto bytes = Impl::qtBytes(*mime, type);
    return bounded(bytes ? &*bytes : nullptr, maxBytes);
}

bool QtPasteboard::write(const PasteboardItem& item) {
    auto* clipboard = impl_->clipboard();
    if (!clipboard) return false;
    // Only reads through the reader, off the GUI thread, need the record.
    const bool recorded = impl_->reader && impl_->counted();
    auto* mime = new QMimeData;
    auto own = std::make_shared<Impl::Own>();
    for (const auto& representation : item) {
        QByteArray bytes;
        if (representation.type == pasteboard_type::text) {
            const QString text = QString::fromStdString(representation.bytes);
            mime->setText(text);
            // As Qt serves it: text that was no valid UTF-8 has its replacement characters.
            if (recorded) bytes = text.toUtf8();
        } else {
            bytes = QByteArray(representation.bytes.data(), qsizetype(representation.bytes.size()));
            mime->setData(QString::fromStdString(representation.type), bytes);
        }
        if (recorded) own->representations.emplace_back(representation.type, std::move(bytes));
    }
    const int64_t before = recorded ? changeCountNow() : 0;
    impl_->written = mime;
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    const bool owns = ownsContent();
    // The record stands for the content only when our write was the one change since `before`.
    own->changeCount = recorded ? changeCountNow() : 0;
    const bool ours = recorded && owns && own->changeCount == before + 1;
    impl_->own.withLock(
        [&](auto& record) { record = ours ? std::shared_ptr<const Impl::Own>(std::move(own)) : nullptr; });
    return owns;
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
