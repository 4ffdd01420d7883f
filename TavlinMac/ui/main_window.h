#pragma once

#include <QMainWindow>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTabWidget;

namespace tavlin {

class MacAppCoordinator;

enum class MainTab { connect, devices, privacy, settings };

// The main window: one page per tab. The pages are placeholders that show the coordinator's
// pairing link and device list as text until the real pages exist.
class MainWindow final : public QMainWindow {
  public:
    explicit MainWindow(MacAppCoordinator& coordinator);
    ~MainWindow() override;

    void selectTab(MainTab tab);

  private:
    void refreshConnectPage();
    void refreshDevicesPage();

    MacAppCoordinator& coordinator_;
    QTabWidget* tabs_ = nullptr;
    QLabel* connectText_ = nullptr;
    QLabel* devicesText_ = nullptr;
    std::vector<std::function<void()>> unsubscribers_;
};

}  // namespace tavlin
