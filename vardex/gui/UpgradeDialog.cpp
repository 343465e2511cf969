#include "UpgradeDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <iostream>

#include "Backgrounds.h"
#include "DialogUnits.h"
#include "TextProgressBar.h"

namespace vardex::gui {
UpgradeDialog::UpgradeDialog(std::shared_ptr<dfu::UsbBus> bus, const UpgradeWindowRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      background_(manikinBackground()),
      runLog_(request.silent) {
    setWindowTitle(QStringLiteral("Manikin Update Tool"));
    setFont(dialogFont());
    const DialogUnits units(font());
    setFixedSize(units.size(381, 274));

    title_ = new QLabel(QStringLiteral("Updating manikin software"), this);
    title_->setFont(titleFont());
    // The template's centred static text: centred across, from the top down, and what does
    // not fit on one line wraps.
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_->setWordWrap(true);
    title_->setGeometry(units.rect(19, 73, 343, 42));
    subtitle_ = new QLabel(QStringLiteral("Please wait..."), this);
    subtitle_->setFont(subtitleFont());
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setGeometry(units.rect(147, 103, 93, 12));
    bar_ = new TextProgressBar(this);
    bar_->setGeometry(units.rect(75, 127, 230, 14));
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    close_->setGeometry(units.rect(323, 180, 50, 14));
    connect(close_, &QPushButton::clicked, this, [this] { window_->requestClose(); });

    window_ = std::make_unique<UpgradeWindow>(std::move(bus), *this);
    window_->setFirmwarePath(request.firmwarePath);
    window_->engine().setVerify(request.verify);
    window_->setCloseWhenDone(request.closeWhenDone);
    window_->setSilentRun(request.silent);
    // The window's operations end before the window goes, and the window goes before the
    // dialog: a queued call never finds the dialog gone.
    window_->notifyOperationEnd(
        [this] { QMetaObject::invokeMethod(this, &UpgradeDialog::operationEnded, Qt::QueuedConnection); });
    // A manikin this run switched: only its own boot loader, on its USB port, is written.
    if (!request.usbPort.empty()) {
        window_->serveSwitchedManikin({request.usbPort, request.serialPort, request.firmwarePath});
    }

    timer_ = new QTimer(this);
    timer_->setInterval(300);
    connect(timer_, &QTimer::timeout, this, &UpgradeDialog::timerTick);
}

UpgradeDialog::~UpgradeDialog() {
    timer_->stop();
    window_.reset();
}

bool UpgradeDialog::run() {
    // Placed before the start-up, whose reports (no file, no type) appear before the
    // window is first shown: their message boxes centre over where it will stand.
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    window_->initialise();
    if (!window_->isClosed()) {
        timer_->start();
        exec();
    }
    timer_->stop();
    return window_->upgradeSucceeded();
}

void UpgradeDialog::timerTick() { pacing_.tick(*window_); }

void UpgradeDialog::operationEnded() { pacing_.operationEnded(*window_); }

void UpgradeDialog::setTitle(const std::string& text) {
    title_->setText(QString::fromStdString(text));
    // The template's subtitle lies inside the title's second line: a title that needs that
    // line ("Mankin software successfully updated!") would be drawn over and unreadable.
    const int titleBottom = title_->y() + title_->heightForWidth(title_->width());
    subtitle_->setVisible(titleBottom <= subtitle_->y());
    runLog_.setTitle(text);
}

void UpgradeDialog::setPhase(const std::string& text) {
    statusLine_ = text;
    runLog_.setPhase(text);
}

void UpgradeDialog::setProgress(const TextProgressModel& progress) {
    runLog_.setProgress(progress);
    bar_->show(pacing_.shown(progress));
}

void UpgradeDialog::setCloseEnabled(bool enabled) { close_->setEnabled(enabled); }

void UpgradeDialog::showMessage(const std::string& text) {
    UpgradeWindowPacing::MessageBoxScope scope(pacing_);
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
}

bool UpgradeDialog::confirmLeave() {
    UpgradeWindowPacing::MessageBoxScope scope(pacing_);
    return QMessageBox::question(this, windowTitle(), QStringLiteral("Operation on-going. Leave anyway ?"),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

void UpgradeDialog::writeRunOutput(const std::string& text) { runLog_.writeRunOutput(text); }

void UpgradeDialog::closeWindow() {
    closing_ = true;
    timer_->stop();
    done(QDialog::Accepted);
}

// Escape and the window manager's close go through the window's close rules.
void UpgradeDialog::reject() {
    if (closing_) {
        QDialog::reject();
        return;
    }
    window_->requestClose();
}

void UpgradeDialog::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    window_->requestClose();
}

void UpgradeDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

}  // namespace vardex::gui
