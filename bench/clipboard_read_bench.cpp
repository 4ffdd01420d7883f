// Reading a 20 MB PNG that another program owns: through the clipboard service's readPayload from a
// worker thread (the selection reader's own connection, staged read, payload) beside a bare QClipboard read of the
// same type on the GUI thread, in the same run against the same owner. Run it where DISPLAY names an
// X server (scripts/test-env.sh starts an Xvfb).
//
//   BM_Baseline_BareQClipboardRead   QClipboard::mimeData()->data("image/png") on the GUI thread
//   BM_ReadPayloadFromWorker         readPayload(includeData) on a worker, the GUI thread serving
//
// Target: at most 1.3 times the bare read's time. Both figures are real time: the transfer runs in
// the X server and the owner. Each read takes a good part of a second, so a fixed few iterations
// make a run; --benchmark_repetitions=3 compares medians.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <future>

#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "bench/ratio_reporter.h"
#include "platform/qt/qt_main_thread_dispatcher.h"
#include "platform/qt/qt_pasteboard.h"
#include "platform/x11/x11_clipboard_owner_watch.h"
#include "platform/x11/x11_selection_reader.h"

namespace {

using namespace tavlin;

int argcForQt = 1;
char programName[] = "bench_clipboard_read";
char* argvForQt[] = {programName, nullptr};

// Noise does not compress, so the PNG is about as large as its pixels.
QByteArray twentyMegabytePNG() {
    QImage image(2300, 2300, QImage::Format_ARGB32);
    auto* pixels = reinterpret_cast<quint32*>(image.bits());
    QRandomGenerator generator(7);
    generator.fillRange(pixels, image.sizeInBytes() / 4);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(1);
    writer.write(image);
    return out;
}

// The other program: owns the clipboard with the PNG, says so on `ready`, and serves it until
// `keep` closes.
[[noreturn]] void ownClipboard(int ready, int keep) {
    QGuiApplication app(argcForQt, argvForQt);
    auto* mime = new QMimeData;
    mime->setData("image/png", twentyMegabytePNG());
    QGuiApplication::clipboard()->setMimeData(mime);
    const char byte = QGuiApplication::clipboard()->ownsClipboard() ? '1' : '0';
    [[maybe_unused]] const auto written = ::write(ready, &byte, 1);
    ::close(ready);
    QSocketNotifier closed(keep, QSocketNotifier::Read);
    QObject::connect(&closed, &QSocketNotifier::activated, [&] { app.quit(); });
    app.exec();
    std::_Exit(0);
}

PasteboardClipboardService* service = nullptr;

void BM_Baseline_BareQClipboardRead(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        const QByteArray data = mime ? mime->data("image/png") : QByteArray();
        if (data.size() < 1'000'000) {
            state.SkipWithError("the owner's PNG did not arrive");
            return;
        }
        bytes += data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Baseline_BareQClipboardRead)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_ReadPayloadFromWorker(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        auto read =
            std::async(std::launch::async, [] { return service->readPayload(100'000'000, 200'000, true); });
        while (read.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        }
        const auto payload = read.get();
        if (!payload.ok || payload.kind != ClipboardKind::image) {
            state.SkipWithError("the service did not read the PNG");
            return;
        }
        bytes += payload.byteCount;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadPayloadFromWorker)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "no X display: run under scripts/test-env.sh\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int ready[2], keep[2];
    if (::pipe(ready) != 0 || ::pipe(keep) != 0) return 1;
    // Before any thread of this process exists.
    const pid_t owner = ::fork();
    if (owner == 0) {
        ::close(ready[0]);
        ::close(keep[1]);
        ownClipboard(ready[1], keep[0]);
    }
    ::close(ready[1]);
    ::close(keep[0]);
    char owned = '0';
    if (::read(ready[0], &owned, 1) != 1 || owned != '1') {
        std::fprintf(stderr, "the owner process could not own the clipboard\n");
        return 1;
    }

    auto watch = std::make_shared<X11ClipboardOwnerWatch>();
    QGuiApplication app(argcForQt, argvForQt);
    PasteboardClipboardService clipboard(
        std::make_shared<QtPasteboard>(watch, std::make_shared<X11SelectionReader>()),
        std::make_shared<QtMainThreadDispatcher>());
    service = &clipboard;
    const int result =
        bench_support::runWithRatios(argc, argv,
                                     {{"readPayload from a worker / bare QClipboard read",
                                       "BM_ReadPayloadFromWorker/iterations:6/real_time",
                                       "BM_Baseline_BareQClipboardRead/iterations:6/real_time", 1.3}});
    ::close(keep[1]);
    int status = 0;
    ::waitpid(owner, &status, 0);
    return result;
}
