#include "TavlinMac/ui/pages/settings_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>

#include "TavlinMac/shell/app_update_service.h"
#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/alert_presenter.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/rounded_fill.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/components/tl_surfaces.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "TavlinMac/ui/strings/failure_texts.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "kit/track_config.h"

namespace tavlin {

namespace {

QString digits(int64_t value) {
    return QString::number(value);
}

}  // namespace

// ---- the live counters ----

DiagnosticsStatsLeafView::DiagnosticsStatsLeafView(MacAppCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), stats_(std::make_unique<DiagnosticsStatsModel>(coordinator.state(), *coordinator.mainActor())) {
    auto* row = tavlin::row(this, 10);
    for (int i = 0; i < 3; ++i) {
        auto* cell = new RoundedFill(TLColor::hairline(), 10, this);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(12, 9, 12, 9);
        column->setSpacing(4);
        auto* label = new QLabel(cell);
        setLabelStyle(label, TLFont::small(), TLColor::textTertiary());
        auto* value = new ElidedLabel(QString(), cell);
        setLabelStyle(value, TLFont::metric(), TLColor::textPrimary());
        column->addWidget(label);
        column->addWidget(value);
        row->addWidget(cell, 1);
        labels_.push_back(label);
        values_.push_back(value);
    }
    fullValues_.resize(3);
    subscriptions_.emplace_back(followDistinct(stats_->packetsReceived, std::function<void()>([this] { refresh(); })));
    subscriptions_.emplace_back(followDistinct(stats_->lastLatencyMs, std::function<void()>([this] { refresh(); })));
    subscriptions_.emplace_back(followDistinct(stats_->frontAppName, std::function<void()>([this] { refresh(); })));
    subscriptions_.emplace_back(
        LocalizationStore::shared().languagePublished().follow([this] { retranslate(); }));
}

DiagnosticsStatsLeafView::~DiagnosticsStatsLeafView() {
    subscriptions_.clear();
}

std::vector<QString> DiagnosticsStatsLeafView::values() const {
    return fullValues_;
}

void DiagnosticsStatsLeafView::refresh() {
    if (values_.size() < 3) return;
    const QString dash = QStringLiteral("—");
    fullValues_[0] = digits(static_cast<int64_t>(stats_->packetsReceived()));
    const auto latency = stats_->lastLatencyMs();
    fullValues_[1] = latency ? QString::fromStdString(latencyText(*latency)) : dash;
    const auto& front = stats_->frontAppName();
    fullValues_[2] = front.empty() ? dash : QString::fromStdString(front);
    for (size_t i = 0; i < 3; ++i) static_cast<ElidedLabel*>(values_[i])->setFullText(fullValues_[i]);
}

void DiagnosticsStatsLeafView::retranslate() {
    const char* keys[] = {"settings.advanced.stats.packets", "settings.advanced.stats.latency",
                          "settings.advanced.stats.front_app"};
    for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(textOf(keys[i]));
}

// ---- the page ----

SettingsPageView::PortApplication SettingsPageView::applyPort(std::string_view portInput, int preferredPort) {
    const auto first = portInput.find_first_not_of(" \t");
    std::string_view text = first == std::string_view::npos ? std::string_view() : portInput.substr(first);
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    std::string_view number = text;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) number.remove_prefix(1);
    const bool allDigits = !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
    if (allDigits) {
        int64_t value = 0;
        // from_chars takes a leading minus but no plus.
        const std::string_view signedText = text.front() == '+' ? text.substr(1) : text;
        const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
        if (error == std::errc() && end == signedText.data() + signedText.size() && value >= 1024 && value <= 65534)
            return {static_cast<int>(value), std::nullopt};
    }
    return {std::nullopt, std::to_string(preferredPort)};
}

QString SettingsPageView::versionOrFallback(const QString& version) {
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString SettingsPageView::buildOrFallback(const QString& build) {
    return build.isEmpty() ? QStringLiteral("1") : build;
}

namespace {

// The program's build number, when the program names one (an application property).
QString programBuild() {
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("buildVersion").toString()
                                        : QString();
}

}  // namespace

SettingsPageView::SettingsPageView(MacAppCoordinator& coordinator, Options options, QWidget* parent)
    : ScrollingPage(parent),
      coordinator_(coordinator),
      options_(options),
      updater_(options.updater ? *options.updater : AppUpdateService::shared()),
      model_(std::make_unique<SettingsModel>(coordinator.state(), *coordinator.mainActor())),
      advancedExpanded_(options.advancedExpanded) {
    addHeader("settings.title", "settings.subtitle");
    stack()->addWidget(buildGeneral());
    stack()->addWidget(buildUpdates());
    stack()->addWidget(buildNetwork());
    stack()->addWidget(buildDiagnostics());
    stack()->addWidget(buildAbout());
    stack()->addStretch(1);

    portField_->setText(digits(coordinator_.state().preferredPort()));

    followLanguage([this] {
        refreshGeneral();
        refreshUpdates();
    });
    follow(followDistinct(model_->loginItemEnabled, std::function<void()>([this] { refreshGeneral(); })));
    follow(followDistinct(model_->capturePreference, std::function<void()>([this] { refreshGeneral(); })));
    follow(followDistinct(updater_.canCheckForUpdates(), std::function<void()>([this] { refreshUpdates(); })));
    follow(followDistinct(updater_.automaticallyChecksForUpdates(),
                          std::function<void()>([this] { refreshUpdates(); })));
    follow(followDistinct(model_->isRunning, std::function<void()>([this] { refreshService(); })));
    follow(followDistinct(model_->interfaces, std::function<void()>([this] { refreshInterfaces(); })));
    follow(followDistinct(model_->selectedIP, std::function<void()>([this] { refreshInterfaces(); })));
    follow(followDistinct(model_->tcpPort, std::function<void()>([this] { refreshPorts(); })));
    follow(followDistinct(model_->udpPort, std::function<void()>([this] { refreshPorts(); })));
    // The field takes every new preferred port, whatever was typed; not the first value.
    auto seenFirst = std::make_shared<bool>(false);
    follow(followDistinct(model_->preferredPort, std::function<void()>([this, seenFirst] {
                              if (*seenFirst) portField_->setText(digits(model_->preferredPort()));
                              *seenFirst = true;
                              refreshPorts();
                          })));
    setAdvancedExpanded(advancedExpanded_);
}

SettingsPageView::~SettingsPageView() {
    stopFollowing();
    if (alert_) alert_->close();
}

namespace {

// A settings row: icon tile, title block, spacer, controls.
struct SettingsRow {
    TLRow* row;
    QHBoxLayout* layout;
    QVBoxLayout* titles;
};

SettingsRow settingsRow(QWidget* parent, QWidget* tile) {
    auto* row = new TLRow(44, 10, 6, true, parent);
    // A row of its own inside the row's padding, for spacing narrower than the row's.
    QHBoxLayout* layout = tavlin::row(10);
    static_cast<QHBoxLayout*>(row->layout())->addLayout(layout);
    layout->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    layout->addLayout(titles, 1);
    return {row, layout, titles};
}

QWidget* accentTile(const std::string& symbol) {
    return new TLIconTile(symbol, TLColor::accent(), TLColor::accentSoft(), 28);
}

QComboBox* picker(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setFixedWidth(164);
    return combo;
}

}  // namespace

QWidget* SettingsPageView::buildGeneral() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 2);

    auto login = settingsRow(content, accentTile("power"));
    addTitleAndDescription(login.titles, "settings.launch_at_login", "settings.launch_at_login.desc");
    loginSwitch_ = new TLSwitch(login.row);
    loginSwitch_->setControlled(true);
    QObject::connect(loginSwitch_, &TLSwitch::toggleRequested, [this](bool on) { setLoginItem(on); });
    login.layout->addWidget(loginSwitch_);
    column->addWidget(login.row);

    auto language = settingsRow(content, accentTile("globe"));
    language.titles->addWidget(keyLabel("settings.language", TLFont::bodyEmphasis(), TLColor::textPrimary()));
    languagePicker_ = picker(language.row);
    for (AppLanguage value : {AppLanguage::system, AppLanguage::en, AppLanguage::zhHans})
        languagePicker_->addItem(QString(), static_cast<int>(value));
    addRetranslation([this] {
        const char* keys[] = {"settings.language.system", "settings.language.en", "settings.language.zh"};
        for (int i = 0; i < 3; ++i) languagePicker_->setItemText(i, textOf(keys[i]));
        QSignalBlocker block(languagePicker_);
        languagePicker_->setCurrentIndex(languagePicker_->findData(static_cast<int>(LocalizationStore::shared().language())));
    });
    QObject::connect(languagePicker_, &QComboBox::activated, [this](int index) {
        const auto chosen = static_cast<AppLanguage>(languagePicker_->itemData(index).toInt());
        LocalizationStore::shared().setLanguage(chosen);
    });
    language.layout->addWidget(languagePicker_);
    column->addWidget(language.row);

    auto capture = settingsRow(content, accentTile("camera.viewfinder"));
    addTitleAndDescription(capture.titles, "settings.capture_mode", "settings.capture_mode.desc");
    capturePicker_ = picker(capture.row);
    for (auto value : {ScreenCapturePreference::automatic, ScreenCapturePreference::screenCaptureKit,
                       ScreenCapturePreference::clipboardOnly})
        capturePicker_->addItem(QString(), static_cast<int>(value));
    if (!options_.hasScreenToClipboardShortcut) {
        // The entry stays, greyed, so that its text can say why it cannot be chosen.
        if (auto* items = qobject_cast<QStandardItemModel*>(capturePicker_->model()))
            items->item(2)->setEnabled(false);
    }
    addRetranslation([this] {
        capturePicker_->setItemText(0, textOf("settings.capture_mode.auto"));
        capturePicker_->setItemText(1, textOf("settings.capture_mode.sck"));
        capturePicker_->setItemText(2, options_.hasScreenToClipboardShortcut
                                           ? textOf("settings.capture_mode.clipboard")
                                           : textOf("settings.capture_mode.clipboard_unavailable"));
    });
    QObject::connect(capturePicker_, &QComboBox::activated, [this](int index) {
        coordinator_.setCapturePreference(
            static_cast<ScreenCapturePreference>(capturePicker_->itemData(index).toInt()));
    });
    capture.layout->addWidget(capturePicker_);
    column->addWidget(capture.row);
    return section("settings.section.general", 8, content);
}

QWidget* SettingsPageView::buildUpdates() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 2);

    auto automatic = settingsRow(content, accentTile("arrow.triangle.2.circlepath"));
    addTitleAndDescription(automatic.titles, "settings.updates.auto", "settings.updates.auto.desc");
    // New versions arrive through the package manager and no check ever runs here, so the stored
    // setting is shown but cannot be turned.
    autoSwitch_ = new TLSwitch(automatic.row);
    autoSwitch_->setControlled(true);
    autoSwitch_->setEnabled(false);
    automatic.layout->addWidget(autoSwitch_);
    column->addWidget(automatic.row);

    auto version = settingsRow(
        content, new TLIconTile("arrow.down.circle", TLColor::success(), withOpacity(TLColor::success(), 0.14), 28));
    version_ = new QLabel(version.row);
    setLabelStyle(version_, TLFont::bodyEmphasis(), TLColor::textPrimary());
    version_->setText(QStringLiteral("Tavlin v") + versionOrFallback(QCoreApplication::applicationVersion()));
    version.titles->addWidget(version_);
    lastCheck_ = new QLabel(version.row);
    setLabelStyle(lastCheck_, TLFont::small(), TLColor::textTertiary());
    version.titles->addWidget(lastCheck_);
    checkNow_ = new TLSecondaryButton(QString(), true, false, std::nullopt, version.row);
    keyButton(checkNow_, "settings.updates.check_now");
    QObject::connect(checkNow_, &QAbstractButton::clicked, [this] { updater_.checkForUpdates(); });
    version.layout->addWidget(checkNow_);
    column->addWidget(version.row);
    return section("settings.section.updates", 8, content);
}

QWidget* SettingsPageView::buildNetwork() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 2);

    // Service: started or stopped.
    auto* onTile = new TLIconTile("bolt.horizontal.fill", TLColor::success(), withOpacity(TLColor::success(), 0.14), 28);
    auto service = settingsRow(content, onTile);
    auto* offTile = new TLIconTile("bolt.horizontal.fill", TLColor::textTertiary(), TLColor::hairline(), 28);
    service.layout->insertWidget(1, offTile);
    serviceTileOn_ = onTile;
    serviceTileOff_ = offTile;
    service.titles->addWidget(keyLabel("settings.advanced.service", TLFont::bodyEmphasis(), TLColor::textPrimary()));
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    serviceLight_ = new TLStatusLight(TLColor::textTertiary(), 0.65, service.row);
    serviceStatus_ = new QLabel(service.row);
    statusLine->addWidget(serviceLight_);
    statusLine->addWidget(serviceStatus_);
    statusLine->addStretch(1);
    service.titles->addLayout(statusLine);
    serviceButton_ = new TLSecondaryButton(QString(), true, false, std::nullopt, service.row);
    QObject::connect(serviceButton_, &QAbstractButton::clicked, [this] {
        // Decided by what the service is doing at the moment of the click.
        if (model_->isRunning())
            coordinator_.stop();
        else
            coordinator_.start();
    });
    service.layout->addWidget(serviceButton_);
    addRetranslation([this] { refreshService(); });
    column->addWidget(service.row);

    // Interface whose address the pairing code names.
    auto interface = settingsRow(content, accentTile("network"));
    interface.titles->addWidget(keyLabel("settings.advanced.interface", TLFont::bodyEmphasis(), TLColor::textPrimary()));
    interfacePicker_ = new QComboBox(interface.row);
    interfacePicker_->setFixedWidth(190);
    QObject::connect(interfacePicker_, &QComboBox::activated, [this](int index) {
        const QVariant value = interfacePicker_->itemData(index);
        coordinator_.setSelectedIP(value.isNull() ? std::nullopt
                                                  : std::optional<std::string>(value.toString().toStdString()));
    });
    interface.layout->addWidget(interfacePicker_);
    auto* refresh = new QToolButton(interface.row);
    refresh->setIcon(QIcon(tintedSymbol("arrow.clockwise", TLColor::textSecondary(), 12, devicePixelRatioF())));
    refresh->setAutoRaise(true);
    addRetranslation([refresh] { refresh->setToolTip(textOf("settings.advanced.interface.refresh")); });
    QObject::connect(refresh, &QToolButton::clicked, [this] { coordinator_.refreshInterfaces(); });
    interface.layout->addWidget(refresh);
    addRetranslation([this] { refreshInterfaces(); });
    column->addWidget(interface.row);

    // TCP port.
    auto port = settingsRow(content, accentTile("number"));
    port.titles->addWidget(keyLabel("settings.advanced.port", TLFont::bodyEmphasis(), TLColor::textPrimary()));
    activePort_ = new QLabel(port.row);
    setLabelStyle(activePort_, TLFont::mono(), TLColor::textTertiary());
    port.titles->addWidget(activePort_);
    portField_ = new QLineEdit(port.row);
    portField_->setFont(TLFont::mono());
    portField_->setFixedWidth(78);
    portField_->setAlignment(Qt::AlignCenter);
    portField_->setPlaceholderText(digits(TLTrackConfig::current().tcpPort));
    QObject::connect(portField_, &QLineEdit::returnPressed, [this] { applyPortInput(); });
    port.layout->addWidget(portField_);
    auto* apply = new TLSecondaryButton(QString(), true, false, std::nullopt, port.row);
    keyButton(apply, "settings.advanced.port.apply");
    QObject::connect(apply, &QAbstractButton::clicked, [this] { applyPortInput(); });
    port.layout->addWidget(apply);
    column->addWidget(port.row);

    driftNotice_ = new TLNotice(TLColor::warning(), "exclamationmark.triangle.fill", "", "", content);
    auto* noticeHolder = new QWidget(content);
    auto* noticeLayout = new QVBoxLayout(noticeHolder);
    noticeLayout->setContentsMargins(6, 6, 6, 4);
    noticeLayout->addWidget(driftNotice_);
    column->addWidget(noticeHolder);
    addRetranslation([this] { refreshPorts(); });
    return section("settings.section.network", 8, content);
}

QWidget* SettingsPageView::buildDiagnostics() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 0);
    auto* label = new QWidget(content);
    auto* labelRow = tavlin::row(label, 10);
    labelRow->addWidget(accentTile("waveform.path.ecg"));
    labelRow->addWidget(keyLabel("settings.advanced.title", TLFont::bodyEmphasis(), TLColor::textPrimary()), 1);
    disclosure_ = new QToolButton(label);
    disclosure_->setAutoRaise(true);
    disclosure_->setCheckable(true);
    QObject::connect(disclosure_, &QToolButton::toggled, [this](bool on) { setAdvancedExpanded(on); });
    labelRow->addWidget(disclosure_);
    column->addWidget(label);

    diagnosticsContent_ = new QWidget(content);
    diagnosticsLayout_ = tavlin::column(diagnosticsContent_, 14);
    diagnosticsLayout_->setContentsMargins(0, 12, 0, 0);
    auto* folderRow = new QHBoxLayout;
    openFolder_ = new TLSecondaryButton(QString(), true, false, std::nullopt, diagnosticsContent_);
    keyButton(openFolder_, "settings.advanced.open_logs");
    openFolder_->setSymbol("folder", 12);
    QObject::connect(openFolder_, &QAbstractButton::clicked, [this] { coordinator_.revealStateDirectory(); });
    folderRow->addWidget(openFolder_);
    folderRow->addStretch(1);
    diagnosticsLayout_->addLayout(folderRow);
    // The folder holds the program's state; its log is in the system journal, so say where.
    logsHint_ = keyLabel("settings.advanced.logs_hint", TLFont::small(), TLColor::textTertiary());
    logsHint_->setWordWrap(true);
    logsHint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    diagnosticsLayout_->addWidget(logsHint_);
    column->addWidget(diagnosticsContent_);
    return section("settings.section.diagnostics", 14, content);
}

QWidget* SettingsPageView::buildAbout() {
    auto* content = new QWidget;
    auto* row = tavlin::row(content, 12);
    row->addWidget(new TLAppIcon(36, content));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(keyLabel("app.name", TLFont::headline(), TLColor::textPrimary()));
    aboutVersion_ = new QLabel(content);
    setLabelStyle(aboutVersion_, TLFont::caption(), TLColor::textSecondary());
    addRetranslation([this] {
        const auto version = versionOrFallback(QCoreApplication::applicationVersion()).toStdString();
        const auto build = buildOrFallback(programBuild()).toStdString();
        aboutVersion_->setText(
            QString::fromStdString(LocalizationStore::shared().format("settings.about.version", {version, build})));
    });
    titles->addWidget(aboutVersion_);
    row->addLayout(titles);
    row->addStretch(1);
    QLabel* architecture = keyLabel("settings.about.architecture", TLFont::small(), TLColor::textTertiary());
    architecture->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    architecture->setWordWrap(true);
    row->addWidget(architecture);
    return section("settings.section.about", 14, content);
}

void SettingsPageView::refreshGeneral() {
    loginSwitch_->setOn(model_->loginItemEnabled());
    QSignalBlocker block(capturePicker_);
    capturePicker_->setCurrentIndex(capturePicker_->findData(static_cast<int>(model_->capturePreference())));
}

void SettingsPageView::refreshUpdates() {
    autoSwitch_->setOn(updater_.automaticallyChecksForUpdates()());
    checkNow_->setEnabled(updater_.canCheckForUpdates()());
    const auto date = updater_.lastUpdateCheckDate();
    if (date) {
        const QLocale locale = LocalizationStore::shared().locale();
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*date * 1000));
        lastCheck_->setText(locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
                            locale.toString(when.time(), QLocale::ShortFormat));
    }
    lastCheck_->setVisible(date.has_value());
}

void SettingsPageView::refreshService() {
    const bool running = model_->isRunning();
    serviceTileOn_->setVisible(running);
    serviceTileOff_->setVisible(!running);
    const QColor color = running ? TLColor::success() : TLColor::textTertiary();
    serviceLight_->setColor(color);
    setLabelStyle(serviceStatus_, TLFont::caption(), color);
    serviceStatus_->setText(textOf(running ? "settings.advanced.service.running" : "settings.advanced.service.stopped"));
    serviceButton_->setText(textOf(running ? "settings.advanced.service.stop" : "settings.advanced.service.start"));
    serviceButton_->updateGeometry();
    refreshPorts();
}

void SettingsPageView::refreshInterfaces() {
    QSignalBlocker block(interfacePicker_);
    interfacePicker_->clear();
    interfacePicker_->addItem(textOf("settings.advanced.interface.auto"), QVariant());
    for (const auto& entry : model_->interfaces())
        interfacePicker_->addItem(QString::fromStdString(entry.ip + " (" + entry.name + ")"),
                                  QString::fromStdString(entry.ip));
    const auto& selected = model_->selectedIP();
    int index = 0;
    if (selected) index = std::max(0, interfacePicker_->findData(QString::fromStdString(*selected)));
    interfacePicker_->setCurrentIndex(index);
}

void SettingsPageView::refreshPorts() {
    const int tcp = model_->tcpPort();
    activePort_->setVisible(tcp > 0);
    if (tcp > 0)
        activePort_->setText(QString::fromStdString(
            LocalizationStore::shared().format("settings.advanced.port.active", {tcp, model_->udpPort()})));
    const bool drifted = model_->portDrifted();
    driftNotice_->parentWidget()->setVisible(drifted);
    if (drifted)
        driftNotice_->messageLabel()->setText(QString::fromStdString(LocalizationStore::shared().format(
            "settings.network.port_drifted", {model_->preferredPort(), tcp})));
}

void SettingsPageView::applyPortInput() {
    const auto outcome = applyPort(portField_->text().toStdString(), model_->preferredPort());
    if (outcome.port)
        coordinator_.setPreferredPort(*outcome.port);
    else if (outcome.resetText)
        portField_->setText(QString::fromStdString(*outcome.resetText));
}

QString SettingsPageView::portInput() const {
    return portField_->text();
}

void SettingsPageView::setPortInput(const QString& text) {
    portField_->setText(text);
}

QWidget* SettingsPageView::openFolderButton() const {
    return advancedExpanded_ ? openFolder_ : nullptr;
}

void SettingsPageView::setAdvancedExpanded(bool expanded) {
    advancedExpanded_ = expanded;
    {
        QSignalBlocker block(disclosure_);
        disclosure_->setChecked(expanded);
    }
    disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // The counters and their slice exist only while unfolded.
    if (expanded && !leaf_) {
        leaf_ = new DiagnosticsStatsLeafView(coordinator_, diagnosticsContent_);
        diagnosticsLayout_->insertWidget(0, leaf_);
    } else if (!expanded && leaf_) {
        delete leaf_;
        leaf_ = nullptr;
    }
    diagnosticsContent_->setVisible(expanded);
}

void SettingsPageView::setLoginItem(bool enabled) {
    const auto failure = coordinator_.setLoginItemEnabled(enabled);
    loginErrorMessage_ =
        failure ? std::optional(failureText(loginItemFailurePrefix, *failure)) : std::nullopt;
    // The switch shows what the coordinator republished, so a refused change springs back.
    loginSwitch_->setOn(model_->loginItemEnabled());
    if (loginErrorMessage_) showLoginError();
}

void SettingsPageView::showLoginError() {
    if (alert_) alert_->close();
    alert_ = AlertPresenter::shared().present(
        this, messageAlert(LocalizationStore::shared(), "settings.login_error.title", *loginErrorMessage_, "settings.ok",
                           [this] {
                               loginErrorMessage_.reset();
                               alert_.reset();
                           }));
}

}  // namespace tavlin
