/*
 * Asks the operator for the manikin's serial number and closes with it only once it has passed the
 * check and been confirmed. Each change of the entry runs through serialEntryText together with
 * the last accepted text, and OK hands the result to isPossibleSerialNumber with the variant and
 * year given at construction. Questions, errors and the help page go through the Prompts
 * callbacks, and an empty callback is skipped.
 */
#include "SerialNumberDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DialogUnits.h"
#include "vardex/app/SerialNumberRule.h"

namespace vardex::gui {

QString SerialNumberDialog::helpAddress() { return qEnvironmentVariable("VARDEX_SERIAL_HELP_URL"); }

SerialNumberDialog::SerialNumberDialog(std::int32_t variantForCheck, std::optional<int> currentYear, Prompts prompts,
                                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      variant_(variantForCheck),
      currentYear_(currentYear),
      prompts_(std::move(prompts)) {
    setWindowTitle(QStringLiteral("Enter manikin serial number as printed on label"));
    setFont(dialogFont());
    const DialogUnits units(font());
    setFixedSize(units.size(211, 70));

    // The href is a mere placeholder: linkActivated() ignores it and opens helpAddress() instead.
    auto* link = new QLabel(QStringLiteral("<a href=\"help\">How to locate the manikin S/N</a>"), this);
    link->move(units.x(15), units.y(15));
    connect(link, &QLabel::linkActivated, this, &SerialNumberDialog::linkActivated);
    auto* hint = new QLabel(QStringLiteral("S/N: 10-digits"), this);
    hint->move(units.x(15), units.y(34));

    edit_ = new QLineEdit(this);
    edit_->setGeometry(units.rect(15, 48, 55, 14));
    // Digits only, as the label prints them: what the entry keeps of a change is the rule's.
    connect(edit_, &QLineEdit::textChanged, this, &SerialNumberDialog::textEdited);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(units.rect(87, 48, 50, 14));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(units.rect(141, 48, 50, 14));
    connect(ok_, &QPushButton::clicked, this, &SerialNumberDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SerialNumberDialog::textEdited(const QString& text) {
    const QString held = QString::fromStdString(serialEntryText(acceptedText_.toStdString(), text.toStdString()));
    // Stored before setText, which emits textChanged again and re-enters this method. The nested
    // call must already find the new text as the accepted one.
    acceptedText_ = held;
    if (held != text) edit_->setText(held);
}

void SerialNumberDialog::okClicked() {
    const QString text = edit_->text().toUpper();
    enteredSerial_ = text.toStdString();
    if (isPossibleSerialNumber(enteredSerial_, variant_, currentYear_)) {
        const QString question = QStringLiteral("Is the entered serial number (") + text +
                                 QStringLiteral(") exactly as printed on the label?");
        // With no confirm callback a possible number is accepted unasked. A No leaves the dialog
        // open with the entry untouched.
        if (!prompts_.confirm || prompts_.confirm(question)) accept();
        return;
    }
    if (prompts_.showError) {
        prompts_.showError(QStringLiteral("The entered serial number (") + text +
                           QStringLiteral(") is not a possible serial number for this manikin"));
    }
    // A refused number must not be readable through enteredSerial().
    enteredSerial_.clear();
}

void SerialNumberDialog::linkActivated() {
    if (prompts_.openHelp) prompts_.openHelp(helpAddress());
}

}  // namespace vardex::gui
