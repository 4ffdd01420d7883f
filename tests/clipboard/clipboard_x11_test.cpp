// The clipboard service on QClipboard under Qt's xcb platform, reading through the selection reader,
// against other programs on the same display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/clipboard/clipboard_routes.h"
#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "platform/qt/qt_main_thread_dispatcher.h"
#include "platform/qt/qt_pasteboard.h"
#include "platform/x11/x11_clipboard_owner_watch.h"
#include "platform/x11/x11_selection_reader.h"
#include "tests/clipboard/clipboard_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11/clipboard_helper_process.h"
#include "tests/support/x11/x_selection_owner.h"

namespace tavlin {
namespace {

namespace fx = clipboard_fixtures;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

constexpr int64_t maxFile = ClipboardService::defaultMaxFileBytes;
constexpr int64_t maxText = ClipboardService::defaultMaxTextBytes;

// One turn of the test's event loop, so that our own clipboard content is served.
void serve() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs `fn` on a worker thread while this (the GUI) thread keeps serving.
template <class Fn>
auto onWorker(Fn fn) {
    auto result = std::async(std::launch::async, std::move(fn));
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) serve();
    return result.get();
}

class ClipboardX11Test : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        watch = new X11ClipboardOwnerWatch;
        static int argc = 1;
        static char name[] = "clipboard_x11_tests";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
        pasteboard = std::make_shared<QtPasteboard>(std::shared_ptr<ClipboardChangeCounter>(watch, [](auto*) {}),
                                                    std::make_shared<X11SelectionReader>());
        service = new PasteboardClipboardService(pasteboard, std::make_shared<QtMainThreadDispatcher>());
    }

    void SetUp() override {
        ASSERT_TRUE(app) << "no DISPLAY";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(watch->available());
    }

    // Another program owns the clipboard with this content while the result lives.
    std::unique_ptr<ClipboardHelperProcess> foreign(const PasteboardItem& item) {
        auto helper = std::make_unique<ClipboardHelperProcess>(item, serve);
        EXPECT_FALSE(helper->error()) << *helper->error();
        // Qt learns of the new owner from events on this thread; until then it may answer from what it
        // knew of the last one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && !item.empty()) {
            const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
            if (mime && !QGuiApplication::clipboard()->ownsClipboard() &&
                mime->hasFormat(QString::fromStdString(item.back().type)))
                break;
            serve();
        }
        return helper;
    }

    // What another program reads now, by type.
    std::map<std::string, std::string> seenByAnotherProgram() {
        std::map<std::string, std::string> out;
        const auto item = ClipboardHelperProcess::read(serve);
        EXPECT_TRUE(item);
        if (item) {
            for (const auto& representation : *item) out[representation.type] = representation.bytes;
        }
        return out;
    }

    static std::vector<std::string> typesOf(const std::map<std::string, std::string>& seen) {
        std::vector<std::string> out;
        for (const auto& [type, bytes] : seen) out.push_back(type);
        return out;
    }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static inline X11ClipboardOwnerWatch* watch = nullptr;
    static inline QGuiApplication* app = nullptr;
    static inline std::shared_ptr<QtPasteboard> pasteboard;
    static inline PasteboardClipboardService* service = nullptr;
    TempDir dir;
};

TEST_F(ClipboardX11Test, ReadsWhatAnotherProgramOwns) {
    const auto gif = fx::twoFrameGIF();
    const auto rotated = fx::tiff(40, 20, QImageIOHandler::TransformationRotate90);
    const auto notes = file("notes.txt", "plain notes");
    const std::string longText(200'001, 'w');
    struct Case {
        const char* name;
        PasteboardItem item;
        ClipboardKind kind;
        const char* mimeType;
        const char* fileName;
        std::optional<std::string> data;
    };
    const std::vector<Case> cases = {
        {"gif first",
         {{"image/png", fx::png(8, 8)}, {"image/gif", gif}, {"text/plain", "t"}},
         ClipboardKind::image,
         "image/gif",
         "mac-clipboard.gif",
         gif},
        {"tiff under text",
         {{"image/tiff", rotated}, {"text/plain", "words"}},
         ClipboardKind::text,
         "text/plain; charset=utf-8",
         "clipboard.txt",
         std::nullopt},
        {"file",
         {{"text/uri-list", uriListOf({notes})}, {"text/plain", "notes.txt"}},
         ClipboardKind::file,
         "text/plain",
         "notes.txt",
         "plain notes"},
        {"rtf of another name",
         {{"application/rtf", "{\\rtf1 some rich text}"}},
         ClipboardKind::rtf,
         "application/rtf",
         "mac-clipboard.rtf",
         "{\\rtf1 some rich text}"},
        {"html",
         {{"text/html", "<p>twenty bytes or more</p>"}},
         ClipboardKind::html,
         "text/html",
         "mac-clipboard.html",
         "<p>twenty bytes or more</p>"},
        {"long text",
         {{"text/plain", longText}},
         ClipboardKind::file,
         "text/plain; charset=utf-8",
         "clipboard.txt",
         longText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = foreign(c.item);
        const auto payload = onWorker([] { return service->readPayload(maxFile, maxText, true); });
        EXPECT_TRUE(payload.ok) << payload.error.value_or("");
        EXPECT_EQ(payload.kind, c.kind);
        EXPECT_EQ(payload.mimeType, c.mimeType);
        EXPECT_EQ(payload.fileName, c.fileName);
        EXPECT_EQ(payload.data, c.data);
    }

    const auto owner = foreign({{"image/tiff", rotated}});
    const auto upright = onWorker([] { return service->readPayload(maxFile, maxText, true); });
    ASSERT_TRUE(upright.data);
    EXPECT_EQ(upright.mimeType, "image/png");
    EXPECT_EQ(fx::imageSize(*upright.data), QSize(20, 40));
}

TEST_F(ClipboardX11Test, WritesAreSeenByAnotherProgram) {
    const auto owner = foreign({{"text/plain", "the user's"}});
    ASSERT_TRUE(onWorker([] { return service->writeString("from the phone", 4); }));
    EXPECT_EQ(seenByAnotherProgram()["text/plain"], "from the phone");

    const auto photo = file("photo.png", fx::png(30, 30));
    ASSERT_TRUE(onWorker([&] { return service->writeFiles({photo}); }));
    auto seen = seenByAnotherProgram();
    EXPECT_THAT(typesOf(seen),
                IsSupersetOf({"image/png", "image/tiff", "text/uri-list", "x-special/gnome-copied-files"}));
    EXPECT_EQ(fileURLsOfURIList(seen["text/uri-list"]), std::vector{photo});
    EXPECT_EQ(seen["x-special/gnome-copied-files"], "copy\n" + fileURI(photo));

    const auto a = file("a.txt", "a");
    const auto b = file("b.txt", "b");
    std::filesystem::create_directory(dir.path() / "sub");
    ASSERT_TRUE(onWorker([&] { return service->writeFiles({b, dir.path() / "sub" / ".." / "a.txt", a}); }));
    EXPECT_EQ(fileURLsOfURIList(seenByAnotherProgram()["text/uri-list"]), (std::vector{b, a}));

    ASSERT_TRUE(onWorker([&] { return service->writeImageFile(file("moving.png", fx::twoFrameGIF())); }).ok);
    EXPECT_EQ(seenByAnotherProgram()["image/gif"], fx::twoFrameGIF());

    // Refused by a limit: what another program sees stays as it was.
    ASSERT_TRUE(onWorker([] { return service->writeString("kept", 4); }));
    const auto wide = onWorker([] { return service->writeImageData(fx::pngHeaderOnly(8001, 8000)); });
    EXPECT_EQ(wide.error, "图片分辨率过大");
    EXPECT_EQ(seenByAnotherProgram()["text/plain"], "kept");
}

TEST_F(ClipboardX11Test, ChangeCountFollowsEveryOwnerAndAnswersWhileTheGUIThreadIsBusy) {
    const int64_t start = onWorker([] { return service->changeCountNow(); });
    auto owner = foreign({{"text/plain", "elsewhere"}});
    const int64_t afterForeign = onWorker([] { return service->changeCountNow(); });
    EXPECT_GT(afterForeign, start);
    ASSERT_TRUE(onWorker([] { return service->writeString("ours", 4); }));
    const int64_t afterOurs = onWorker([] { return service->pollChangeCount(); });
    EXPECT_GT(afterOurs, afterForeign);

    owner = foreign({{"text/plain", "elsewhere again"}});
    // This thread is the GUI thread: while it waits here nothing reaches it.
    struct Seen {
        int64_t polled, now;
        ClipboardPayload payload;
    };
    auto busy = std::async(std::launch::async, [] {
        Seen seen;
        seen.polled = service->pollChangeCount();
        seen.now = service->changeCountNow();
        seen.payload = service->readPayload(maxFile, maxText, false);
        return seen;
    });
    const auto seen = busy.get();
    EXPECT_EQ(seen.polled, afterOurs);
    EXPECT_GT(seen.now, afterOurs);
    // Reads go over the reader's own connection: another program's content needs no GUI thread.
    EXPECT_TRUE(seen.payload.ok) << seen.payload.error.value_or("");
    EXPECT_EQ(seen.payload.kind, ClipboardKind::text);
    EXPECT_EQ(seen.payload.text, "elsewhere again");
    EXPECT_EQ(seen.payload.changeCount, seen.now);

    // The blocks that came too late do nothing now.
    for (int i = 0; i < 20; ++i) serve();
    EXPECT_EQ(seenByAnotherProgram()["text/plain"], "elsewhere again");
}

// The selection reader, counting what it is asked.
class CountingReader final : public ClipboardSelectionReader {
  public:
    bool available() const override { return inner_.available(); }
    std::optional<std::vector<std::string>> types() override {
        ++asked_;
        return inner_.types();
    }
    PasteboardData read(std::string_view type, int64_t maxBytes) override {
        ++asked_;
        return inner_.read(type, maxBytes);
    }
    int asked() const { return asked_.load(); }

  private:
    X11SelectionReader inner_;
    std::atomic<int> asked_{0};
};

// The clipboard routes over the service, as the phone reads them.
struct ClipboardRoutes {
    explicit ClipboardRoutes(std::shared_ptr<ClipboardService> clipboard) {
        context.clipboard = std::move(clipboard);
    }
    nlohmann::json metadata() {
        return nlohmann::json::parse(onWorker([&] { return handleClipboardMetadata(context); }).body);
    }
    HTTPResponse get() {
        return onWorker([&] { return handleClipboardGet(context); });
    }
    // The same while this, the GUI thread, serves nothing.
    nlohmann::json metadataWhileBusy() {
        return nlohmann::json::parse(
            std::async(std::launch::async, [&] { return handleClipboardMetadata(context); }).get().body);
    }
    HTTPResponse getWhileBusy() {
        return std::async(std::launch::async, [&] { return handleClipboardGet(context); }).get();
    }
    SharingContext context;
};

TEST_F(ClipboardX11Test, AnOwnerThatDoesNotAnswerIsNoEmptyClipboard) {
    // A reader that waits half a second for each answer, so the silences pass quickly.
    auto quick = std::make_shared<QtPasteboard>(std::shared_ptr<ClipboardChangeCounter>(watch, [](auto*) {}),
                                                std::make_shared<X11SelectionReader>(0.5));
    ClipboardRoutes routes(
        std::make_shared<PasteboardClipboardService>(quick, std::make_shared<QtMainThreadDispatcher>()));
    const XSelectionOwner::Offer png{"image/png", 300 * 1024, 'p'};
    struct Case {
        const char* name;
        XSelectionOwner::Answering answering;
    };
    const std::vector<Case> cases = {
        {"no answer at all", XSelectionOwner::Answering::nothing},
        {"targets, then a transfer that stops", XSelectionOwner::Answering::targetsOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XSelectionOwner owner({png, {"text/html", 100, 'h'}}, 64 * 1024);
        owner.setAnswering(c.answering);
        ASSERT_TRUE(owner.owns());
        const auto metadata = routes.metadata();
        EXPECT_EQ(metadata["ok"], false);
        EXPECT_EQ(metadata["kind"], "empty");
        EXPECT_EQ(metadata["error"], "clipboard-timeout");
        const auto got = nlohmann::json::parse(routes.get().body);
        EXPECT_EQ(got["ok"], false);
        EXPECT_EQ(got["kind"], "empty");
        EXPECT_EQ(got["error"], "clipboard-timeout");

        // The owner answers again: the next reads are right.
        owner.setAnswering(XSelectionOwner::Answering::everything);
        const auto answered = routes.metadata();
        EXPECT_EQ(answered["ok"], true) << answered.dump();
        EXPECT_EQ(answered["kind"], "image");
        EXPECT_EQ(answered["bytes"], png.size);
        const HTTPResponse download = routes.get();
        EXPECT_TRUE(std::string(download.body.begin(), download.body.end()) == XSelectionOwner::bytesOf(png));
    }
}

TEST_F(ClipboardX11Test, MetadataMeasuresEachContentOnceHoweverOftenItIsAsked) {
    ClipboardRoutes routes(std::shared_ptr<ClipboardService>(service, [](auto*) {}));
    struct Case {
        XSelectionOwner::Offer offer;
        const char* kind;
    };
    // A PNG sent by INCR, and an HTML fragment in one property.
    const std::vector<Case> cases = {
        {{"image/png", 200'000, 'p'}, "image"},
        {{"text/html", 5'000, 'h'}, "html"},
        {{"image/png", 70, 'q'}, "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offer.target + " " + std::to_string(c.offer.size));
        XSelectionOwner owner({c.offer}, 64 * 1024);
        ASSERT_TRUE(owner.owns());
        for (int ask = 0; ask < 4; ++ask) {
            const auto metadata = routes.metadata();
            EXPECT_EQ(metadata["ok"], true) << metadata.dump();
            EXPECT_EQ(metadata["kind"], c.kind);
            EXPECT_EQ(metadata["bytes"], c.offer.size);
        }
        EXPECT_EQ(owner.conversions(c.offer.target), 1);
        EXPECT_EQ(owner.conversions("TARGETS"), 1);
    }
    // Below the minimum size of its kind a representation does not count, in metadata as in a download.
    XSelectionOwner tiny({{"image/png", 63, 't'}}, 64 * 1024);
    ASSERT_TRUE(tiny.owns());
    EXPECT_EQ(routes.metadata()["kind"], "empty");
    EXPECT_EQ(nlohmann::json::parse(routes.get().body)["error"], "empty");
}

TEST_F(ClipboardX11Test, ReadsStopAtTheLimitBeforeTheBytesCome) {
    constexpr int64_t mebibyte = 1'048'576;
    {
        // An image editor's copy far above the limit, offered by INCR.
        XSelectionOwner owner({{"image/png", 200 * mebibyte}}, 256 * 1024);
        ASSERT_TRUE(owner.owns());
        // Its size is known from what the owner announces; nothing is copied.
        const auto metadata = onWorker([] { return service->readPayload(maxFile, maxText, false); });
        EXPECT_FALSE(metadata.ok);
        EXPECT_EQ(metadata.kind, ClipboardKind::image);
        EXPECT_EQ(metadata.byteCount, 200 * mebibyte);
        EXPECT_EQ(metadata.error, "文件太大（>100MB）");
        EXPECT_EQ(owner.bytesSent(), 0);

        const auto got = onWorker([] { return service->readPayload(maxFile, maxText, true); });
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.kind, ClipboardKind::image);
        EXPECT_EQ(got.error, "文件太大（>100MB）");
        EXPECT_EQ(got.byteCount, 200 * mebibyte);
        EXPECT_FALSE(got.data);
        EXPECT_EQ(owner.bytesSent(), 0) << "the transfer was started";
    }

    X11SelectionReader reader;
    const XSelectionOwner::Offer html{"text/html", 3 * mebibyte + 17, 'h'};
    const XSelectionOwner::Offer rtf{"text/rtf", 5000, 'r'};
    XSelectionOwner owner({html, rtf}, 64 * 1024);
    ASSERT_TRUE(owner.owns());
    EXPECT_THAT(reader.types().value_or(std::vector<std::string>{}), IsSupersetOf({"text/html", "text/rtf"}));
    struct Case {
        const char* name;
        XSelectionOwner::Offer offer;
        int64_t limit;
        PasteboardData::Status status;
    };
    const std::vector<Case> cases = {
        {"increments in order", html, 4 * mebibyte, PasteboardData::Status::ok},
        {"increments up to the limit exactly", html, html.size, PasteboardData::Status::ok},
        {"announced above the limit", html, html.size - 1, PasteboardData::Status::tooLarge},
        {"one property", rtf, rtf.size, PasteboardData::Status::ok},
        {"one property above the limit", rtf, rtf.size - 1, PasteboardData::Status::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = reader.read(c.offer.target, c.limit);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.size, c.offer.size);
        if (c.status == PasteboardData::Status::ok) {
            EXPECT_TRUE(read.bytes == XSelectionOwner::bytesOf(c.offer));
        } else {
            EXPECT_TRUE(read.bytes.empty());
        }
    }
    EXPECT_EQ(reader.read("image/png", maxFile).status, PasteboardData::Status::absent);
}

TEST_F(ClipboardX11Test, OurOwnContentIsKnownWithoutATransferWhileTheGUIThreadIsBusy) {
    auto reader = std::make_shared<CountingReader>();
    auto counted =
        std::make_shared<QtPasteboard>(std::shared_ptr<ClipboardChangeCounter>(watch, [](auto*) {}), reader);
    auto own =
        std::make_shared<PasteboardClipboardService>(counted, std::make_shared<QtMainThreadDispatcher>());
    ClipboardRoutes routes(own);

    // The phone's 50 MB image.
    const std::string image = fx::paddedPNG(50'000'000);
    ASSERT_TRUE(onWorker([&] { return own->writeImageData(image); }).ok);
    const auto metadata = routes.metadataWhileBusy();
    EXPECT_EQ(metadata["ok"], true) << metadata.dump();
    EXPECT_EQ(metadata["kind"], "image");
    EXPECT_EQ(metadata["mime_type"], "image/png");
    EXPECT_EQ(metadata["bytes"], image.size());
    const HTTPResponse download = routes.getWhileBusy();
    EXPECT_EQ(download.body.size(), image.size());
    EXPECT_TRUE(std::string(download.body.begin(), download.body.end()) == image);
    EXPECT_EQ(reader->asked(), 0) << "our own content was asked of the display server";

    // Text comes with the metadata, so its bytes are read too: from memory as well.
    ASSERT_TRUE(onWorker([&] { return own->writeString("from the phone", 4); }));
    const auto text = routes.metadataWhileBusy();
    EXPECT_EQ(text["kind"], "text");
    EXPECT_EQ(text.value("text", ""), "from the phone");
    EXPECT_EQ(reader->asked(), 0);

    // Once another program has copied, what we wrote no longer answers, although Qt has not yet
    // been told (this thread serves nothing).
    XSelectionOwner owner({{"text/html", 100, 'h'}}, 64 * 1024);
    ASSERT_TRUE(owner.owns());
    const auto theirs = routes.metadataWhileBusy();
    EXPECT_EQ(theirs["kind"], "html") << theirs.dump();
    EXPECT_EQ(theirs["bytes"], 100);
    EXPECT_GT(reader->asked(), 0);
}

TEST_F(ClipboardX11Test, ReadsThatComeTogetherShareOneMeasurement) {
    ClipboardRoutes routes(std::shared_ptr<ClipboardService>(service, [](auto*) {}));
    const XSelectionOwner::Offer png{"image/png", 3'000'000, 'p'};
    XSelectionOwner owner({png}, 64 * 1024);
    ASSERT_TRUE(owner.owns());
    auto first = std::async(std::launch::async, [&] { return handleClipboardMetadata(routes.context); });
    auto second = std::async(std::launch::async, [&] { return handleClipboardMetadata(routes.context); });
    for (auto* answer : {&first, &second}) {
        const auto metadata = nlohmann::json::parse(answer->get().body);
        EXPECT_EQ(metadata["kind"], "image") << metadata.dump();
        EXPECT_EQ(metadata["bytes"], png.size);
    }
    EXPECT_EQ(owner.conversions(png.target), 1);
    EXPECT_EQ(owner.conversions("TARGETS"), 1);
}

}  // namespace
}  // namespace tavlin
