/*
 * Lets the operator pick one of three firmware families by radio button. Each button stores its
 * value in the dialog when it is switched on, and the caller reads that value after exec() returns
 * Accepted. Update is enabled from the start, so accepting without a pick yields
 * FirmwareChoice::None.
 */
#include "ManikinTypeDialog.h"

#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "Backgrounds.h"
#include "DialogUnits.h"

namespace vardex::gui {

ManikinTypeDialog::ManikinTypeDialog(QWidget* parent) : QDialog(parent), background_(typeChoiceBackground()) {
    setWindowTitle(QStringLiteral("Select Manikin Type"));
    setFont(dialogFont());
    const DialogUnits units(font());
    setFixedSize(units.size(381, 274));

    update_ = new QPushButton(QStringLiteral("Update"), this);
    update_->setGeometry(units.rect(324, 7, 50, 14));
    update_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(units.rect(324, 24, 50, 14));
    connect(update_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const std::array<const char*, 3> names{"Vivax Baby Trax (legacy)", "Vivax Adult Trax (legacy)",
                                           "Vivax Adult/Junior/Baby Trax (post 2018)"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* option = new QRadioButton(QString::fromUtf8(names[i]), this);
        option->move(units.x(14), units.y(14 + static_cast<int>(i) * 16));
        // The position in the list is the enum value, so the names must stay in the order of
        // FirmwareChoice's values 0, 1 and 2.
        const auto choice = static_cast<FirmwareChoice>(i);
        // toggled also fires for the button being switched off, which must not overwrite the new
        // choice.
        connect(option, &QRadioButton::toggled, this, [this, choice](bool on) {
            if (on) choice_ = choice;
        });
        options_[i] = option;
    }
}

// Returns null for a value that has no button, instead of reading past the array.
QRadioButton* ManikinTypeDialog::option(FirmwareChoice choice) const {
    const auto index = static_cast<std::size_t>(choice);
    return index < options_.size() ? options_[index] : nullptr;
}

void ManikinTypeDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

}  // namespace vardex::gui
