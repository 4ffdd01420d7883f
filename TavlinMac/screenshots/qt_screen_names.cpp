#include "TavlinMac/screenshots/qt_screen_names.h"

#include <QGuiApplication>
#include <QScreen>

namespace tavlin {

ScreenshotService::ScreenNames qtScreenNames() {
    return [](const std::vector<DisplayInfo>& displays) {
        std::map<uint32_t, ScreenshotService::ScreenDescription> named;
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return named;
        for (QScreen* screen : QGuiApplication::screens()) {
            const std::string name = screen->name().toStdString();
            for (const DisplayInfo& display : displays) {
                if (!name.empty() && display.name == name) {
                    const std::string model = screen->model().toStdString();
                    named[display.id] = {model.empty() ? name : model, screen->devicePixelRatio()};
                }
            }
        }
        return named;
    };
}

}  // namespace tavlin
