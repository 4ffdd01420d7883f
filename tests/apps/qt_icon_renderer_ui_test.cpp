// Icons drawn with Qt, alone and through the catalogue, on Qt's off-screen platform.
#include "platform/qt/qt_icon_renderer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "TavlinMac/apps/desktop_app_catalog.h"
#include "base/main_thread.h"
#include "tests/apps/app_catalog_fixture.h"

namespace tavlin {
namespace {

class QtIconRendererTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "qt_icon_renderer_ui_test";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }

    // A wide red picture, so the drawn square shows how it was fitted.
    static std::filesystem::path widePicture(const TempDir& dir) {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(QColor(255, 0, 0));
        const auto path = dir.path() / "wide.png";
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }

    static QImage decoded(const std::optional<std::vector<uint8_t>>& png) {
        if (!png) return {};
        return QImage::fromData(png->data(), int(png->size()), "PNG");
    }
};

TEST_F(QtIconRendererTest, DrawsAFileIconFittedIntoATransparentSquare) {
    TempDir dir;
    QtIconRenderer renderer;
    const QImage image = decoded(renderer.renderPNG(widePicture(dir).string(), 64));
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(image.pixelColor(32, 32), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(32, 2).alpha(), 0);  // above the fitted 64 x 32 picture
    EXPECT_FALSE(renderer.renderPNG((dir.path() / "missing.png").string(), 64));
    EXPECT_FALSE(renderer.renderPNG("tavlin-no-such-theme-icon", 64));
    EXPECT_FALSE(renderer.renderPNG("", 64));
}

TEST_F(QtIconRendererTest, TheCatalogueDrawsAtTheClampedSize) {
    CatalogFolders f;
    f.write(f.user / "org.example.Viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\nIcon=" +
                widePicture(f.dir).string() + "\n");
    auto options = f.options();
    options.iconRenderer = std::make_shared<QtIconRenderer>();
    options.mainThread = std::make_shared<MainThreadLoop>();  // made here: this thread is its main thread
    DesktopAppCatalog catalog(options);
    EXPECT_EQ(decoded(catalog.iconPNG("org.example.Viewer", "", 10)).size(), QSize(32, 32));
    EXPECT_EQ(decoded(catalog.iconPNG("", "Viewer.app", 1000)).size(), QSize(256, 256));
}

}  // namespace
}  // namespace tavlin
