#include "SerialNumberWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>

#include "WideText.h"
#include "resource.h"
#include "vardex/app/SerialNumberRule.h"

namespace vardex::win32 {

std::wstring SerialNumberWindow::helpAddress() {
    // Without a buffer the call returns the size including the terminator, and the second call
    // returns the length without it: 11, then 10, for ten characters. Zero, as for an unset
    // variable, gives an empty address.
    const DWORD length = GetEnvironmentVariableW(L"VARDEX_SERIAL_HELP_URL", nullptr, 0);
    if (length == 0) return {};
    std::wstring address(length, L'\0');
    address.resize(GetEnvironmentVariableW(L"VARDEX_SERIAL_HELP_URL", address.data(), length));
    return address;
}

SerialNumberWindow::SerialNumberWindow(std::int32_t variantForCheck, std::optional<int> currentYear, Prompts prompts,
                                       HWND owner)
    : variant_(variantForCheck), currentYear_(currentYear), prompts_(std::move(prompts)) {
    create(IDD_SERIAL_NUMBER, owner);
}

// Typing is held to digits by the edit itself; a paste is checked here.
void SerialNumberWindow::textChanged() {
    const std::wstring text = windowText(edit());
    const std::wstring held = wide(serialEntryText(utf8(acceptedText_), utf8(text)));
    acceptedText_ = held;
    if (held != text) SetWindowTextW(edit(), held.c_str());
}

void SerialNumberWindow::okClicked() {
    std::wstring text = windowText(edit());
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    enteredSerial_ = utf8(text);
    if (isPossibleSerialNumber(enteredSerial_, variant_, currentYear_)) {
        const std::wstring question = L"Is the entered serial number (" + text + L") exactly as printed on the label?";
        // Without a confirm callback the number is accepted at once. A refusal leaves the window
        // open for correction.
        if (!prompts_.confirm || prompts_.confirm(handle(), question)) end(IDOK);
        return;
    }
    if (prompts_.showError) {
        prompts_.showError(
            handle(), L"The entered serial number (" + text + L") is not a possible serial number for this manikin");
    }
    enteredSerial_.clear();
}

bool SerialNumberWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_SERIAL_EDIT && HIWORD(wParam) == EN_CHANGE) {
                textChanged();
                return true;
            }
            if (LOWORD(wParam) == IDOK) {
                okClicked();
                return true;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                // Leaves no number behind for a caller that reads enteredSerial after a cancel.
                enteredSerial_.clear();
                end(IDCANCEL);
                return true;
            }
            return false;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // The link reports a mouse click as NM_CLICK and the Enter key as NM_RETURN.
            if (header->idFrom != IDC_SERIAL_HELP_LINK || (header->code != NM_CLICK && header->code != NM_RETURN))
                return false;
            if (prompts_.openHelp) prompts_.openHelp(handle(), helpAddress());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace vardex::win32
