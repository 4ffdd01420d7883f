#include "TavlinMac/ui/window/camera_extension_setup_guide_panel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/rounded_fill.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/strings/failure_texts.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "platform/window_hints.h"

namespace tavlin {

QPoint cameraSetupGuideOrigin(std::optional<QRect> visibleFrame, QSize panelSize) {
    const QRect frame = visibleFrame.value_or(QRect(0, 0, 1440, 900));
    const int top = frame.top() + 72;
    const int lowest = frame.top() + frame.height() - 40 - panelSize.height();
    return {frame.left() + 36, std::min(top, lowest)};
}

CameraSetupGuideTexts CameraSetupGuideTexts::forLocale(const QString& localeName, bool ready) {
    // The activation runs a shell script as root through pkexec; that request is all the user sees.
    if (localeName.startsWith(QStringLiteral("zh")))
        return {
            ready ? QStringLiteral("Tavlin Camera 已启用") : QStringLiteral("正在开启摄像头"),
            ready ? QStringLiteral("系统相机已上线，正在关闭引导…") : QStringLiteral("正在等待授权"),
            QStringLiteral("输入管理员密码"),
            QStringLiteral("系统的身份验证窗口会请求以管理员身份运行 /bin/sh：这是塔林触控板在添加或移除它的"
                           "视频设备“Tavlin Camera”。"),
            QStringLiteral("每次开启或关闭都会询问"),
            QStringLiteral("每次开启或关闭摄像头都要输入一次管理员密码。无需在任何设置中查找。"),
            ready ? QStringLiteral("完成") : QStringLiteral("关闭")};
    return {
        ready ? QStringLiteral("Tavlin Camera Ready") : QStringLiteral("Turning On the Camera"),
        ready ? QStringLiteral("System camera online, closing…")
              : QStringLiteral("Waiting for authorization"),
        QStringLiteral("Enter the Password"),
        QStringLiteral(
            "The system's authentication window asks for an administrator password to run /bin/sh "
            "as administrator: that is Tavlin adding or removing its video device \"Tavlin Camera\"."),
        QStringLiteral("Asked Each Time"),
        QStringLiteral("Each time the camera is turned on or off. There is nothing to find in any settings."),
        ready ? QStringLiteral("Done") : QStringLiteral("Close")};
}

namespace {

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = TLFont::body();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// A step's number on an accent disc of 18 px.
class StepNumber final : public QWidget {
  public:
    StepNumber(QString number, QWidget* parent) : QWidget(parent), number_(std::move(number)) {
        setFixedSize(18, 18);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TLColor::accent());
        painter.drawEllipse(rect());
        QFont font = systemFont(11, QFont::Bold);
        painter.setFont(font);
        painter.setPen(TLColor::onAccent());
        painter.drawText(rect(), Qt::AlignCenter, number_);
    }

  private:
    QString number_;
};


}  // namespace

// The window and its content. Every way of closing it goes through `onClose`.
class CameraExtensionSetupGuidePanel::Panel final : public QWidget {
  public:
    Panel(std::function<void()> onDismiss, std::function<void()> onClose)
        : QWidget(nullptr,
                  Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          onClose_(std::move(onClose)) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(panelWidth, panelHeight);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, TLColor::windowBackground());
        setPalette(palette);
        setAutoFillBackground(true);

        auto* column = new QVBoxLayout(this);
        column->setSpacing(14);
        column->setContentsMargins(18, 28, 18, 16);

        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        waitingTile_ = new TLIconTile("video.fill", TLColor::accent(), withOpacity(TLColor::accent(), 0.15), 36);
        readyTile_ = new TLIconTile("checkmark.circle.fill", TLColor::success(),
                                    withOpacity(TLColor::success(), 0.15), 36);
        failedTile_ = new TLIconTile("exclamationmark.triangle.fill", TLColor::warning(),
                                     withOpacity(TLColor::warning(), 0.15), 36);
        header->addWidget(waitingTile_);
        header->addWidget(readyTile_);
        header->addWidget(failedTile_);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        title_ = new QLabel(this);
        title_->setFont(systemFont(14, QFont::DemiBold));
        title_->setWordWrap(true);
        setLabelColor(title_, TLColor::textPrimary());
        subtitle_ = new QLabel(this);
        subtitle_->setFont(systemFont(11.5, QFont::Normal));
        subtitle_->setWordWrap(true);
        setLabelColor(subtitle_, TLColor::textSecondary());
        titles->addWidget(title_);
        titles->addWidget(subtitle_);
        header->addLayout(titles, 1);
        column->addLayout(header);

        steps_ = new RoundedFill(withOpacity(TLColor::textPrimary(), 0.05), 12, this);
        auto* stepsColumn = new QVBoxLayout(steps_);
        stepsColumn->setSpacing(10);
        stepsColumn->setContentsMargins(12, 12, 12, 12);
        addStep(stepsColumn, "1", step1Title_, step1Detail_);
        addStep(stepsColumn, "2", step2Title_, step2Detail_);
        column->addWidget(steps_);

        // In the place of the steps once the turn-on has failed: why, and what to do.
        reasonCard_ = new RoundedFill(withOpacity(TLColor::warning(), 0.1), 12, this);
        auto* reasonColumn = new QVBoxLayout(reasonCard_);
        reasonColumn->setContentsMargins(12, 12, 12, 12);
        reason_ = new QLabel(reasonCard_);
        reason_->setFont(systemFont(12, QFont::Normal));
        reason_->setWordWrap(true);
        setLabelColor(reason_, TLColor::textPrimary());
        reasonColumn->addWidget(reason_);
        column->addWidget(reasonCard_);
        column->addStretch(1);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        closeButton_ = new TLSecondaryButton(QString(), true, false, std::nullopt, this);
        QObject::connect(closeButton_, &QAbstractButton::clicked, [onDismiss] { onDismiss(); });
        buttons->addStretch(1);
        buttons->addWidget(closeButton_);
        column->addLayout(buttons);
    }

    void render(bool ready, const std::optional<ServiceActionResult>& failure) {
        const auto& l10n = LocalizationStore::shared();
        const auto texts = CameraSetupGuideTexts::forLocale(l10n.locale().name(), ready);
        setWindowTitle(QString::fromStdString(l10n.localized("app.name")));
        step1Title_->setText(texts.step1Title);
        step1Detail_->setText(texts.step1Detail);
        step2Title_->setText(texts.step2Title);
        step2Detail_->setText(texts.step2Detail);
        if (failure) {
            title_->setText(QString::fromStdString(l10n.localized("privacy.camera_guide.failed_title")));
            reason_->setText(
                QString::fromStdString(failureText(deskActionFailurePrefix(DeskAction::cameraOn), *failure)));
            closeButton_->setText(QString::fromStdString(l10n.localized("privacy.camera_guide.close")));
        } else {
            title_->setText(texts.title);
            subtitle_->setText(texts.subtitle);
            closeButton_->setText(texts.closeButton);
        }
        subtitle_->setVisible(!failure);
        waitingTile_->setVisible(!ready && !failure);
        readyTile_->setVisible(ready && !failure);
        failedTile_->setVisible(failure.has_value());
        steps_->setVisible(!ready && !failure);
        reasonCard_->setVisible(failure.has_value());
        closeButton_->updateGeometry();
        fitHeight();
    }

  protected:
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        // The labels' new sizes reach the window's layout through this request.
        if (event->type() == QEvent::LayoutRequest) fitHeight();
        return handled;
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        onClose_();
    }

  private:
    // The width is fixed; a language whose sentences wrap to more lines makes the window taller.
    void fitHeight() {
        const int height = std::max(panelHeight, layout()->totalHeightForWidth(panelWidth));
        if (height != this->height()) setFixedHeight(height);
    }

    void addStep(QVBoxLayout* column, const char* number, QLabel*& title, QLabel*& detail) {
        auto* row = new QHBoxLayout;
        row->setSpacing(9);
        auto* disc = new QVBoxLayout;
        disc->setContentsMargins(0, 1, 0, 0);
        disc->addWidget(new StepNumber(QString::fromLatin1(number), steps_));
        disc->addStretch(1);
        row->addLayout(disc);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = new QLabel(steps_);
        title->setFont(systemFont(12.5, QFont::DemiBold));
        title->setWordWrap(true);
        setLabelColor(title, TLColor::textPrimary());
        detail = new QLabel(steps_);
        detail->setFont(systemFont(11.5, QFont::Normal));
        detail->setWordWrap(true);
        setLabelColor(detail, TLColor::textSecondary());
        texts->addWidget(title);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        column->addLayout(row);
    }

    std::function<void()> onClose_;
    TLIconTile* waitingTile_ = nullptr;
    TLIconTile* readyTile_ = nullptr;
    TLIconTile* failedTile_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* steps_ = nullptr;
    QLabel* step1Title_ = nullptr;
    QLabel* step1Detail_ = nullptr;
    QLabel* step2Title_ = nullptr;
    QLabel* step2Detail_ = nullptr;
    QWidget* reasonCard_ = nullptr;
    QLabel* reason_ = nullptr;
    TLStyledButton* closeButton_ = nullptr;
};

CameraExtensionSetupGuidePanel::CameraExtensionSetupGuidePanel(std::shared_ptr<MainActor> actor,
                                                               std::shared_ptr<CameraBridge> camera,
                                                               std::shared_ptr<WindowHints> hints)
    : actor_(std::move(actor)),
      camera_(std::move(camera)),
      hints_(std::move(hints)),
      self_(std::make_shared<CameraExtensionSetupGuidePanel*>(this)) {}

CameraExtensionSetupGuidePanel::~CameraExtensionSetupGuidePanel() {
    if (languageFollow_) languageFollow_();
    if (pollTimer_) pollTimer_->cancel();
    if (closeTimer_) closeTimer_->cancel();
    self_.reset();
}

QWidget* CameraExtensionSetupGuidePanel::panel() const {
    return panel_.get();
}

void CameraExtensionSetupGuidePanel::show() {
    if (closeTimer_) closeTimer_->cancel();
    closeTimer_.reset();
    // Shown again for an activation under way: whatever ended before is over.
    failure_.reset();
    setReady(camera_ && camera_->isDevicePresent());
    if (!panel_) {
        std::weak_ptr<CameraExtensionSetupGuidePanel*> weak = self_;
        auto dismiss = [weak] {
            if (auto self = weak.lock()) (*self)->dismiss();
        };
        panel_ = std::make_unique<Panel>(dismiss, [weak] {
            if (auto self = weak.lock()) (*self)->stopWatching();
        });
        render();
        languageFollow_ = LocalizationStore::shared().languagePublished().follow([weak] {
            if (auto self = weak.lock()) (*self)->render();
        });
        // The native window exists from here on, not yet mapped: the hints go on before it is.
        if (hints_) hints_->keepOnEveryDesktopAbove(static_cast<uint64_t>(panel_->winId()));
    }
    place();
    panel_->show();
    panel_->raise();
    startPolling();
    if (ready_) scheduleClose();
}

void CameraExtensionSetupGuidePanel::stopWatching() {
    if (pollTimer_) pollTimer_->cancel();
    pollTimer_.reset();
    if (closeTimer_) closeTimer_->cancel();
    closeTimer_.reset();
}

void CameraExtensionSetupGuidePanel::dismiss() {
    stopWatching();
    if (panel_) panel_->hide();
}

void CameraExtensionSetupGuidePanel::place() {
    std::optional<QRect> frame;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (screen) frame = screen->availableGeometry();
    panel_->move(cameraSetupGuideOrigin(frame, panel_->frameGeometry().size()));
}

void CameraExtensionSetupGuidePanel::startPolling() {
    if (pollTimer_) pollTimer_->cancel();
    std::weak_ptr<CameraExtensionSetupGuidePanel*> weak = self_;
    pollTimer_ = actor_->postAfter(pollInterval, [weak] {
        if (auto self = weak.lock()) (*self)->poll();
    });
}

void CameraExtensionSetupGuidePanel::poll() {
    pollTimer_.reset();
    if (!ready_ && camera_ && camera_->isDevicePresent()) {
        setReady(true);
        scheduleClose();
        return;
    }
    // A guide that showed ready at once keeps ticking until its close, as the waiting one does.
    startPolling();
}

void CameraExtensionSetupGuidePanel::scheduleClose() {
    if (closeTimer_) closeTimer_->cancel();
    std::weak_ptr<CameraExtensionSetupGuidePanel*> weak = self_;
    closeTimer_ = actor_->postAfter(closeDelay, [weak] {
        if (auto self = weak.lock()) {
            (*self)->closeTimer_.reset();
            (*self)->dismiss();
        }
    });
}

void CameraExtensionSetupGuidePanel::setReady(bool ready) {
    ready_ = ready;
    render();
}

void CameraExtensionSetupGuidePanel::render() {
    if (panel_) panel_->render(ready_, failure_);
}

bool CameraExtensionSetupGuidePanel::showActivationFailure(const ServiceActionResult& failure) {
    if (!panel_ || !panel_->isVisible() || ready_) return false;
    if (failure.shownWord() == "busy") return true;
    // Nothing is coming any more: no polling, no close; the one button closes it.
    stopWatching();
    failure_ = failure;
    render();
    return true;
}

}  // namespace tavlin
