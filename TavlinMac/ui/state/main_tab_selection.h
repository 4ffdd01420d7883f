#pragma once

#include <QObject>
#include <QString>

#include "TavlinMac/ui/state/main_tab.h"

namespace tavlin {

// The in-process notice "TLSelectMainTab": whoever wants the open main window on another tab posts
// the tab's raw value here, and the window's root view switches. Main thread.
class MainTabSelection final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* name = "TLSelectMainTab";

    static MainTabSelection& shared();
    void post(MainTab tab) {
        emit selectMainTab(QString::fromUtf8(rawValue(tab).data(), rawValue(tab).size()));
    }

  signals:
    void selectMainTab(const QString& rawTab);
};

}  // namespace tavlin
