#include "platform/qt/qt_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <atomic>

#include "base/logger.h"

namespace tavlin {

struct QtPasteboard::Impl {
    std::shared_ptr<ClipboardChangeCounter> counter;
    // Counts Qt's change signals when there is no counter.
    std::atomic<int64_t> localCount{0};
    QObject context;
    // The content we put there last; the clipboard deletes it when it is replaced.
    QPointer<QMimeData> written;

    QClipboard* clipboard() const { return QGuiApplication::clipboard(); }
    bool counted() const { return counter && counter->available(); }
};

QtPasteboard::QtPasteboard(std::shared_ptr<ClipboardChangeCounter> counter)
    : impl_(std::make_unique<Impl>()) {
    impl_->counter = std::move(counter);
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

std::vector<std::string> QtPasteboard::types() {
    std::vector<std::string> out;
    auto* clipboard = impl_->clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime) return out;
    for (const auto& format : mime->formats()) out.push_back(format.toStdString());
    return out;
}

std::optional<std::string> QtPasteboard::data(std::string_view type) {
    auto* clipboard = impl_->clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime) return std::nullopt;
    if (type == pasteboard_type::text) {
        // Qt finds the text among the encodings the owner offers (UTF8_STRING, text/plain…).
        if (!mime->hasText()) return std::nullopt;
        return mime->text().toStdString();
    }
    const QString format = QString::fromUtf8(type.data(), qsizetype(type.size()));
    if (!mime->hasFormat(format)) return std::nullopt;
    const QByteArray bytes = mime->data(format);
    return std::string(bytes.constData(), size_t(bytes.size()));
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
