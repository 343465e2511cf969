#pragma once
// The manikin selection (dialog 138): the connected manikins, the versions that would be
// installed, "Update" while a row is selected, and the repair of a missing serial number.
#include <QDialog>

#include "vardex/app/ManikinSelectionModel.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace vardex::gui {

class SelectManikinDialog final : public QDialog {
    Q_OBJECT
public:
    // `askRepair` answers the repair question; `enterSerial` shows the serial-number
    // entry for a variant and returns the accepted number (empty for Cancel). Tests and
    // the operator give their own.
    struct Prompts {
        std::function<bool(const QString& question)> askRepair;
        std::function<std::string(std::int32_t variant)> enterSerial;
        std::function<void(const QString& text)> showError;
    };

    SelectManikinDialog(const ManikinSelection& selection, Prompts prompts, QWidget* parent = nullptr);

    int selectedIndex() const { return model_.selectedIndex(); }
    QTreeWidget* list() const { return list_; }
    QPushButton* updateButton() const { return update_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rowSelectionChanged();
    void repairSerialNumber(int row);
    void fillRows();

    ManikinSelectionModel model_;
    Prompts prompts_;
    QTreeWidget* list_ = nullptr;
    QPushButton* update_ = nullptr;
    QPixmap background_;
};

}  // namespace vardex::gui
