#pragma once
// The serial-number entry (dialog 143): ten digits as printed on the label, checked
// against the manikin's variant and production date before it is accepted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "DialogWindow.h"

namespace vardex::win32 {

class SerialNumberWindow final : public DialogWindow {
public:
    struct Prompts {
        std::function<bool(HWND owner, const std::wstring& question)> confirm;
        std::function<void(HWND owner, const std::wstring& text)> showError;
        std::function<void(HWND owner, const std::wstring& address)> openHelp;
    };
    // The help page's address: the setting VARDEX_SERIAL_HELP_URL.
    static std::wstring helpAddress();

    SerialNumberWindow(std::int32_t variantForCheck, std::optional<int> currentYear, Prompts prompts, HWND owner);

    bool made() const { return handle() != nullptr; }
    const std::string& enteredSerial() const { return enteredSerial_; }
    HWND edit() const { return item(1072); }

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void textChanged();
    void okClicked();

    std::int32_t variant_;
    std::optional<int> currentYear_;
    Prompts prompts_;
    std::string enteredSerial_;
    // The last text that passed the digits filter: a paste of anything else is refused whole.
    std::wstring acceptedText_;
};

}  // namespace vardex::win32
