#include "OtherRunWaitDialog.h"

#include <QLabel>
#include <QPushButton>

#include "DialogUnits.h"
#include "vardex/app/Operator.h"

namespace vardex::gui {

// Laid out like the CAN-module wait window, with room for its Cancel button.
OtherRunWaitDialog::OtherRunWaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("vardex"));
    setFont(dialogFont());
    const DialogUnits units(font());
    setFixedSize(units.size(222, 74));
    auto* text = new QLabel(QString::fromUtf8(kOtherRunWaitText), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setGeometry(units.rect(10, 8, 202, 34));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(units.rect(86, 52, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &OtherRunWaitDialog::reject);
}

// Escape, the window manager's close and Cancel all give up the wait; the window stays
// until the run takes it down.
void OtherRunWaitDialog::reject() { cancelled_ = true; }

}  // namespace vardex::gui
