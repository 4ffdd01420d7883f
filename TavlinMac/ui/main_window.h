#pragma once

#include <QMainWindow>

class QLabel;
class QTabWidget;

namespace tavlin {

class CoordinatorSignals;
class MacAppCoordinator;

enum class MainTab { connect, devices, privacy, settings };

// The main window: one page per tab. The pages are placeholders that show the coordinator's
// pairing link and device list as text until the real pages exist.
class MainWindow final : public QMainWindow {
  public:
    explicit MainWindow(MacAppCoordinator& coordinator);
    ~MainWindow() override;

    void selectTab(MainTab tab);
    MainTab selectedTab() const;
    // The text the Connect page shows.
    QString connectPageText() const;

  private:
    void refreshConnectPage();
    void refreshDevicesPage();

    MacAppCoordinator& coordinator_;
    CoordinatorSignals* signals_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* connectText_ = nullptr;
    QLabel* devicesText_ = nullptr;
};

}  // namespace tavlin
