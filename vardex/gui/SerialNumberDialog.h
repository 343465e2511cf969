#pragma once
// The serial-number entry (dialog 143): ten digits as printed on the label, checked
// against the manikin's variant and production date before they are accepted.
#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace vardex::gui {

class SerialNumberDialog final : public QDialog {
    Q_OBJECT
public:
    struct Prompts {
        std::function<bool(const QString& question)> confirm;  // Yes/No
        std::function<void(const QString& text)> showError;
        std::function<void(const QString& address)> openHelp;
    };

    SerialNumberDialog(std::int32_t variantForCheck, std::optional<int> currentYear, Prompts prompts,
                       QWidget* parent = nullptr);

    const std::string& enteredSerial() const { return enteredSerial_; }
    QLineEdit* edit() const { return edit_; }
    QPushButton* okButton() const { return ok_; }

    // The help page's address: $VARDEX_SERIAL_HELP_URL; empty when not set.
    static QString helpAddress();

private:
    void textEdited(const QString& text);
    void okClicked();
    void linkActivated();

    std::int32_t variant_;
    std::optional<int> currentYear_;
    Prompts prompts_;
    std::string enteredSerial_;
    QString acceptedText_;  // the entry's text as the rule last left it
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace vardex::gui
