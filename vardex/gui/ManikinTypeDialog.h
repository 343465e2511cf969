#pragma once
// The manikin-type choice (dialog 142): which firmware family to write into a manikin
// that waits in its boot loader and cannot tell its model.
#include <QDialog>

#include "vardex/app/Operator.h"

class QRadioButton;
class QPushButton;

namespace vardex::gui {

class ManikinTypeDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ManikinTypeDialog(QWidget* parent = nullptr);

    FirmwareChoice firmwareChoice() const { return choice_; }
    QRadioButton* option(FirmwareChoice choice) const;
    QPushButton* updateButton() const { return update_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FirmwareChoice choice_ = FirmwareChoice::None;
    std::array<QRadioButton*, 3> options_{};
    QPushButton* update_ = nullptr;
    QPixmap background_;
};

}  // namespace vardex::gui
