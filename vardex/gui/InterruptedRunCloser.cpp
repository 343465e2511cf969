#include "vardex/gui/InterruptedRunCloser.h"

#include <QApplication>
#include <QDialog>

namespace vardex::gui {
namespace {

// Often enough that a message box opened after the signal never waits noticeably.
constexpr int kRecheckMs = 100;

}  // namespace

InterruptedRunCloser::InterruptedRunCloser(int descriptor) {
    if (descriptor < 0) return;
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InterruptedRunCloser::begin);
    repeat_ = new QTimer(this);
    repeat_->setInterval(kRecheckMs);
    connect(repeat_, &QTimer::timeout, this, &InterruptedRunCloser::closeOpenDialogs);
}

void InterruptedRunCloser::begin() {
    // The descriptor stays readable; one notice is enough.
    notifier_->setEnabled(false);
    closeOpenDialogs();
    repeat_->start();
}

void InterruptedRunCloser::closeOpenDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // done() skips the close rules that would ask the operator first.
        if (dialog != nullptr && dialog->isVisible()) dialog->done(QDialog::Rejected);
    }
}

}  // namespace vardex::gui
