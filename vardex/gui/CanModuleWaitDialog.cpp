/*
 * Builds a fixed-size window with a single wrapped notice and no button of its own; QtOperator
 * shows it and takes it down.
 */
#include "CanModuleWaitDialog.h"

#include <QLabel>

#include "DialogUnits.h"

namespace vardex::gui {

CanModuleWaitDialog::CanModuleWaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFont(dialogFont());
    const DialogUnits units(font());
    setFixedSize(units.size(222, 54));
    auto* text = new QLabel(
        QStringLiteral("Updating or checking CAN modules...Please wait... (This might take up to 2 minutes)"), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // Leaves 10 units free on every side: 10 + 202 + 10 = 222 across and 10 + 34 + 10 = 54 down.
    text->setGeometry(units.rect(10, 10, 202, 34));
    setStyleSheet(QStringLiteral("QDialog { background: rgb(255,255,250); border: 1px solid rgb(120,120,120); }"));
}

}  // namespace vardex::gui
