// The pairing-link copier on the real X clipboard (Qt on xcb): another program reads the link with
// its secret hint, the code's expiry empties the clipboard, and a text another program copied in
// between stays.
#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <chrono>
#include <cstdlib>
#include <map>

#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "platform/qt/qt_pasteboard.h"
#include "platform/x11/x11_clipboard_owner_watch.h"
#include "platform/x11/x11_selection_reader.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/x11/clipboard_helper_process.h"

// Qt on X asks D-Bus whether a status-notifier host runs; libdbus keeps that connection's allocation
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tavlin {
namespace {

void serve() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class PairingLinkCopierX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "ui_x11_tests";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
        // Kept to the end of the process, as the application object is: their X connections must not
        // close under Qt's at exit.
        pasteboard = new std::shared_ptr<QtPasteboard>(std::make_shared<QtPasteboard>(
            std::make_shared<X11ClipboardOwnerWatch>(), std::make_shared<X11SelectionReader>()));
    }

    void SetUp() override {
        ASSERT_TRUE(app) << "no DISPLAY";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        rig.make();
        rig.startWithCodeFor(60);
        copier = std::make_unique<PairingLinkCopier>(*rig.coordinator, *pasteboard, [this] { ++beeps; });
    }

    std::map<std::string, std::string> seenByAnotherProgram() {
        std::map<std::string, std::string> out;
        const auto item = ClipboardHelperProcess::read(serve);
        EXPECT_TRUE(item);
        if (item)
            for (const auto& representation : *item) out[representation.type] = representation.bytes;
        return out;
    }

    static inline QGuiApplication* app = nullptr;
    static inline std::shared_ptr<QtPasteboard>* pasteboard = nullptr;
    CoordinatorRig rig;
    std::unique_ptr<PairingLinkCopier> copier;
    int beeps = 0;
};

TEST_F(PairingLinkCopierX11, AnotherProgramReadsTheLinkUntilTheCodeExpires) {
    ASSERT_TRUE(copier->copy());
    const auto link = *rig.coordinator->state().pairURI();
    auto seen = seenByAnotherProgram();
    EXPECT_EQ(seen["text/plain"], link);
    EXPECT_EQ(seen[PairingLinkCopier::secretHintType], "secret");

    rig.actor->advance(60);
    serve();
    seen = seenByAnotherProgram();
    EXPECT_EQ(seen.count("text/plain"), 0u) << seen["text/plain"];
    EXPECT_EQ(beeps, 0);
}

TEST_F(PairingLinkCopierX11, ATextCopiedInBetweenStays) {
    ASSERT_TRUE(copier->copy());
    ClipboardHelperProcess other({{"text/plain", "notes of my own"}}, serve);
    ASSERT_FALSE(other.error()) << *other.error();
    // Qt learns of the new owner from events on this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && QGuiApplication::clipboard()->ownsClipboard())
        serve();
    ASSERT_FALSE(QGuiApplication::clipboard()->ownsClipboard());

    rig.actor->advance(61);
    serve();
    EXPECT_EQ(seenByAnotherProgram()["text/plain"], "notes of my own");
}

}  // namespace
}  // namespace tavlin
