#pragma once
// The CAN-module wait window (dialog 146): stands, without a caption, while the CAN-module
// updater runs.
#include <QDialog>

namespace vardex::gui {

class CanModuleWaitDialog final : public QDialog {
    Q_OBJECT
public:
    explicit CanModuleWaitDialog(QWidget* parent = nullptr);
};

}  // namespace vardex::gui
