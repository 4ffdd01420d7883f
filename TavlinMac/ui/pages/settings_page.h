#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/ui/pages/scrolling_page.h"
#include "TavlinMac/ui/state/published_pipeline.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tavlin {

class AppUpdateService;
class DiagnosticsStatsModel;
class MacAppCoordinator;
class PresentedAlert;
class SettingsModel;
class TLNotice;
class TLStatusLight;
class TLStyledButton;
class TLSwitch;

// Three live counters of the connection (packets, latency, front application), each in a cell of
// its own. Exists only while the Diagnostics section is unfolded; its slice goes with it.
class DiagnosticsStatsLeafView final : public QWidget {
  public:
    explicit DiagnosticsStatsLeafView(MacAppCoordinator& coordinator, QWidget* parent = nullptr);
    ~DiagnosticsStatsLeafView() override;

    // The cells' values as shown in full (the front application's may be cut at its end on screen).
    std::vector<QString> values() const;

  private:
    void refresh();
    void retranslate();

    std::unique_ptr<DiagnosticsStatsModel> stats_;
    std::vector<QLabel*> labels_;
    std::vector<QLabel*> values_;
    std::vector<QString> fullValues_;
    std::vector<Subscription> subscriptions_;
};

// The Settings tab: General (launch at login, language, capture mode), Updates, Network (service,
// interface, TCP port), Diagnostics (folded by default) and About. It persists nothing: every change
// goes to the coordinator, the language store or the update service, and the page shows what they
// publish. Main thread.
class SettingsPageView final : public ScrollingPage {
  public:
    struct Options {
        bool advancedExpanded = false;
        // The update service; the shared one when none.
        AppUpdateService* updater = nullptr;
        // Whether the desktop has a screen-to-clipboard shortcut; without one the clipboard-only
        // capture cannot work and its entry is disabled.
        bool hasScreenToClipboardShortcut = false;
    };

    // What a press of the port field's Return or apply button leads to: the port to hand to the
    // coordinator, or else the text the field is reset to.
    struct PortApplication {
        std::optional<int> port;
        std::optional<std::string> resetText;
        bool operator==(const PortApplication&) const = default;
    };
    // The port field's text read as a port: spaces and tabs trimmed at both ends, an optional sign,
    // decimal digits only, within 1024…65534; anything else resets the field to the preferred port.
    static PortApplication applyPort(std::string_view portInput, int preferredPort);

    // The version and build shown: the program's version ("1.0.0" when it has none) and its build
    // ("1" when it has none).
    static QString versionOrFallback(const QString& version);
    static QString buildOrFallback(const QString& build);

    SettingsPageView(MacAppCoordinator& coordinator, Options options, QWidget* parent = nullptr);
    ~SettingsPageView() override;

    // Runs `applyPort` on the field's text and acts on it.
    void applyPortInput();
    QString portInput() const;
    void setPortInput(const QString& text);
    void setAdvancedExpanded(bool expanded);
    bool advancedExpanded() const { return advancedExpanded_; }
    const std::optional<std::string>& loginErrorMessage() const { return loginErrorMessage_; }

    // For tests and snapshots.
    TLSwitch* loginSwitch() const { return loginSwitch_; }
    TLSwitch* automaticChecksSwitch() const { return autoSwitch_; }
    QComboBox* languagePicker() const { return languagePicker_; }
    QComboBox* capturePicker() const { return capturePicker_; }
    QComboBox* interfacePicker() const { return interfacePicker_; }
    TLStyledButton* checkNowButton() const { return checkNow_; }
    TLStyledButton* serviceButton() const { return serviceButton_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* lastCheckLabel() const { return lastCheck_; }
    QLabel* aboutVersionLabel() const { return aboutVersion_; }
    QLabel* serviceStatusLabel() const { return serviceStatus_; }
    QLabel* activePortLabel() const { return activePort_; }
    TLNotice* driftNotice() const { return driftNotice_; }
    DiagnosticsStatsLeafView* statsLeaf() const { return leaf_; }
    QWidget* openFolderButton() const;
    QLabel* logsHintLabel() const { return logsHint_; }

  private:
    QWidget* buildGeneral();
    QWidget* buildUpdates();
    QWidget* buildNetwork();
    QWidget* buildDiagnostics();
    QWidget* buildAbout();
    void refreshGeneral();
    void refreshUpdates();
    void refreshService();
    void refreshInterfaces();
    void refreshPorts();
    void setLoginItem(bool enabled);
    void showLoginError();

    MacAppCoordinator& coordinator_;
    Options options_;
    AppUpdateService& updater_;
    std::unique_ptr<SettingsModel> model_;
    bool advancedExpanded_;
    std::optional<std::string> loginErrorMessage_;
    std::shared_ptr<PresentedAlert> alert_;

    TLSwitch* loginSwitch_ = nullptr;
    TLSwitch* autoSwitch_ = nullptr;
    QComboBox* languagePicker_ = nullptr;
    QComboBox* capturePicker_ = nullptr;
    QComboBox* interfacePicker_ = nullptr;
    QLineEdit* portField_ = nullptr;
    TLStyledButton* checkNow_ = nullptr;
    TLStyledButton* serviceButton_ = nullptr;
    TLStatusLight* serviceLight_ = nullptr;
    QWidget* serviceTileOn_ = nullptr;
    QWidget* serviceTileOff_ = nullptr;
    QLabel* serviceStatus_ = nullptr;
    QLabel* activePort_ = nullptr;
    TLNotice* driftNotice_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* lastCheck_ = nullptr;
    QLabel* aboutVersion_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QWidget* diagnosticsContent_ = nullptr;
    QVBoxLayout* diagnosticsLayout_ = nullptr;
    DiagnosticsStatsLeafView* leaf_ = nullptr;
    TLStyledButton* openFolder_ = nullptr;
    QLabel* logsHint_ = nullptr;
};

}  // namespace tavlin
