/*
 * Turns each question or notice for the operator into a Qt window and its outcome into the
 * caller's plain types. Message boxes and dialogs block in their own event loop until they are
 * answered. The two wait windows are shown without `exec`, so the caller must keep calling
 * `keepResponsive` or `otherRunWaitCancelled` while it works, and take the window down with the
 * matching hide call. Both wait windows are owned here, while the bus is opened afresh for each
 * upgrade.
 */
#include "vardex/gui/QtOperator.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "CanModuleWaitDialog.h"
#include "ManikinTypeDialog.h"
#include "OtherRunWaitDialog.h"
#include "SelectManikinDialog.h"
#include "SerialNumberDialog.h"
#include "UpgradeDialog.h"
#include "vardex/app/SerialNumberRule.h"

namespace vardex::gui {
namespace {

// The application's message boxes carry its name.
QString caption() { return QStringLiteral("Vardex"); }

// Information is answered after the switch, so every path returns an icon and the switch needs no
// default.
QMessageBox::Icon iconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButtons buttonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return QMessageBox::Ok;
        case MessageButtons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            break;
    }
    return QMessageBox::Yes | QMessageBox::No;
}

// The default takes Cancel and also a box ended without a button: `done(QDialog::Rejected)` makes
// `exec` return 0, which matches no case and becomes Cancel.
MessageAnswer answerOf(int button) {
    switch (button) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        default:
            return MessageAnswer::Cancel;
    }
}

// The system's texts use CR LF; Qt shows a lone LF as a line break.
QString displayText(const QString& text) { return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Anything but Yes counts as no, including a box that was closed from outside without a button.
bool askYesNo(QWidget* parent, const QString& text) {
    return QMessageBox::warning(parent, caption(), displayText(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void showError(QWidget* parent, const QString& text) { QMessageBox::critical(parent, caption(), text); }

// An empty address is reported before Qt is asked to open anything. When the desktop refuses the
// address, it is shown in the error text so that the operator can open it by hand.
void openHelp(QWidget* parent, const QString& address) {
    if (address.isEmpty()) {
        showError(parent, QStringLiteral("No help page is configured: set VARDEX_SERIAL_HELP_URL to its address."));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(address))) {
        showError(parent, QStringLiteral("The help page could not be opened: ") + address);
    }
}

}  // namespace

// The opener is just stored; it first runs when an upgrade window is requested.
QtOperator::QtOperator(BusOpener openBus) : openBus_(std::move(openBus)) {}

// Defined here, where the wait windows' classes are complete, because their owning pointers delete
// them.
QtOperator::~QtOperator() = default;

MessageAnswer QtOperator::showMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) {
    QMessageBox box(iconOf(icon), caption(), displayText(QString::fromStdString(text)), buttonsOf(buttons));
    return answerOf(box.exec());
}

std::optional<int> QtOperator::selectManikin(const ManikinSelection& selection) {
    SelectManikinDialog::Prompts prompts;
    // The parent is looked up when the question is asked, not now, so the box lies over whichever
    // dialog is modal at that moment: the selection, or the serial-number entry opened on top of
    // it.
    prompts.askRepair = [](const QString& question) { return askYesNo(QApplication::activeModalWidget(), question); };
    prompts.enterSerial = [](std::int32_t variant) {
        SerialNumberDialog::Prompts entry;
        entry.confirm = [](const QString& question) { return askYesNo(QApplication::activeModalWidget(), question); };
        entry.showError = [](const QString& text) { showError(QApplication::activeModalWidget(), text); };
        entry.openHelp = [](const QString& address) { openHelp(QApplication::activeModalWidget(), address); };
        SerialNumberDialog dialog(variant, currentLocalYear(), entry, QApplication::activeModalWidget());
        // An empty string stands for Cancel; the selection dialog then writes nothing.
        return dialog.exec() == QDialog::Accepted ? dialog.enteredSerial() : std::string();
    };
    prompts.showError = [](const QString& text) { showError(QApplication::activeModalWidget(), text); };
    SelectManikinDialog dialog(selection, prompts);
    // A negative index means that no row is selected, so even an accepted dialog gives no manikin
    // then.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedIndex() < 0) return std::nullopt;
    return dialog.selectedIndex();
}

std::optional<FirmwareChoice> QtOperator::chooseManikinType() {
    ManikinTypeDialog dialog;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.firmwareChoice();
}

// Returns as soon as the window is on screen; it stays until `hideCanModuleWait` destroys it.
void QtOperator::showCanModuleWait() {
    wait_ = std::make_unique<CanModuleWaitDialog>();
    wait_->show();
    wait_->raise();
    // Painted before the wait begins, not after it.
    wait_->repaint();
    // Operator input is held back, so no click or key is handled in the middle of the update. Qt
    // keeps such events queued for a later call that admits them.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Handles pending events for at most about 20 ms, so a caller can put this in its waiting loop
// without being held up for long.
void QtOperator::keepResponsive() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); }

void QtOperator::hideCanModuleWait() { wait_.reset(); }

// Each call builds a new window, so a Cancel from an earlier wait does not carry over.
void QtOperator::showOtherRunWait() {
    otherRunWait_ = std::make_unique<OtherRunWaitDialog>();
    otherRunWait_->show();
    otherRunWait_->raise();
    otherRunWait_->repaint();
    QApplication::processEvents();
}

// The wait is polled, so the window's Cancel is read here; input is processed, unlike in
// the CAN-module wait, because Cancel is what the operator may press.
bool QtOperator::otherRunWaitCancelled() {
    // Without a window there is nothing to cancel. The flag lives in the window, so it must be
    // read before `hideOtherRunWait`; afterwards the answer is false.
    if (!otherRunWait_) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    return otherRunWait_->cancelled();
}

void QtOperator::hideOtherRunWait() { otherRunWait_.reset(); }

bool QtOperator::runUpgradeWindow(const UpgradeWindowRequest& request) {
    // A missing opener and one that returns null end the same way: an error box and false, with no
    // upgrade window shown.
    const std::shared_ptr<dfu::UsbBus> bus = openBus_ ? openBus_() : nullptr;
    if (!bus) {
        showError(nullptr, QStringLiteral("USB cannot be used (libusb did not start), so the main board was not "
                                          "upgraded. Check that libusb-1.0 is installed and that /dev/bus/usb is "
                                          "readable."));
        return false;
    }
    UpgradeDialog dialog(bus, request);
    return dialog.run();
}

}  // namespace vardex::gui
