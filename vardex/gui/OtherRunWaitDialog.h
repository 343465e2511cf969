#pragma once
// The window that stands while another vardex run holds the manikins and this one waits
// for it; Cancel gives up the wait.
#include <QDialog>

namespace vardex::gui {

class OtherRunWaitDialog final : public QDialog {
    Q_OBJECT
public:
    explicit OtherRunWaitDialog(QWidget* parent = nullptr);

    bool cancelled() const { return cancelled_; }

protected:
    void reject() override;

private:
    bool cancelled_ = false;
};

}  // namespace vardex::gui
