#include "tests/support/login1/qt_core_application.h"

#include <QCoreApplication>

namespace tavlin {

void ensureQtCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tavlin-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

}  // namespace tavlin
