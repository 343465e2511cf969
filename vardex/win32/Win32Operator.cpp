#include "vardex/win32/Win32Operator.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "ManikinTypeWindow.h"
#include "MessagePump.h"
#include "SelectManikinWindow.h"
#include "SerialNumberWindow.h"
#include "UpgradeWindowView.h"
#include "WaitWindows.h"
#include "WideText.h"
#include "vardex/app/SerialNumberRule.h"

namespace vardex::win32 {
namespace {

// The application's message boxes carry its name.
const wchar_t* const kCaption = L"Vardex";
constexpr std::chrono::milliseconds kPumpBudget{20};

// The last case leaves the switch for the shared return, so a value outside the enum still gets a
// valid icon. buttonsOf() is built the same way.
UINT iconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Warning:
            return MB_ICONWARNING;
        case MessageIcon::Error:
            return MB_ICONERROR;
        case MessageIcon::Information:
            break;
    }
    return MB_ICONINFORMATION;
}

UINT buttonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MB_OK;
        case MessageButtons::RetryCancel:
            return MB_RETRYCANCEL;
        case MessageButtons::YesNo:
            break;
    }
    return MB_YESNO;
}

MessageAnswer answerOf(int button) {
    switch (button) {
        case IDOK:
            return MessageAnswer::Ok;
        case IDRETRY:
            return MessageAnswer::Retry;
        case IDYES:
            return MessageAnswer::Yes;
        case IDNO:
            return MessageAnswer::No;
        // Takes in IDCANCEL and also 0, which MessageBoxW returns when it could not show the box.
        default:
            return MessageAnswer::Cancel;
    }
}

bool askYesNo(HWND owner, const std::wstring& question) {
    return MessageBoxW(owner, question.c_str(), kCaption, MB_YESNO | MB_ICONWARNING) == IDYES;
}

void showError(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
}

// Only a web page is opened: the setting must not be able to start a program.
void openHelp(HWND owner, const std::wstring& address) {
    if (address.empty()) {
        showError(owner, L"No help page is configured: set VARDEX_SERIAL_HELP_URL to its address.");
        return;
    }
    const bool webAddress = address.rfind(L"https://", 0) == 0 || address.rfind(L"http://", 0) == 0;
    if (!webAddress) {
        showError(owner,
                  L"The help page address must begin with https:// or http://; VARDEX_SERIAL_HELP_URL is: " + address);
        return;
    }
    const auto outcome =
        reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; the returned handle is just a number to
    // compare.
    if (outcome <= 32) showError(owner, L"The help page could not be opened: " + address);
}

std::string enterSerial(HWND owner, std::int32_t variant) {
    SerialNumberWindow entry(variant, currentLocalYear(), {askYesNo, showError, openHelp}, owner);
    if (!entry.made()) {
        showError(owner, L"The serial-number entry could not be opened, so no serial number was written.");
        return {};
    }
    // An empty string means that no serial number was entered, the same as when the window could
    // not be made.
    return entry.runModal() == IDOK ? entry.enteredSerial() : std::string();
}

}  // namespace

Win32Operator::Win32Operator(BusOpener openBus) : openBus_(std::move(openBus)) {}

// Defined here because the header only declares the wait windows, and unique_ptr needs their full
// types to delete them.
Win32Operator::~Win32Operator() = default;

MessageAnswer Win32Operator::showMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) {
    // The box has no owner window, so MB_TASKMODAL is what disables this thread's other top-level
    // windows, such as a wait window, while it is open.
    const int answer = MessageBoxW(nullptr, wide(text).c_str(), kCaption,
                                   buttonsOf(buttons) | iconOf(icon) | MB_TASKMODAL | MB_SETFOREGROUND);
    return answerOf(answer);
}

std::optional<int> Win32Operator::selectManikin(const ManikinSelection& selection) {
    SelectManikinWindow window(selection, {askYesNo, enterSerial, showError});
    if (!window.made()) {
        showError(nullptr, L"The manikin selection could not be opened; no manikin was updated.");
        return std::nullopt;
    }
    // OK with nothing selected counts as a cancelled selection, so the caller never receives a
    // negative index.
    if (window.runModal() != IDOK || window.selectedIndex() < 0) return std::nullopt;
    return window.selectedIndex();
}

std::optional<FirmwareChoice> Win32Operator::chooseManikinType() {
    ManikinTypeWindow window;
    if (!window.made()) {
        showError(nullptr, L"The manikin-type choice could not be opened; no manikin was updated.");
        return std::nullopt;
    }
    if (window.runModal() != IDOK) return std::nullopt;
    return window.firmwareChoice();
}

void Win32Operator::showCanModuleWait() {
    wait_ = std::make_unique<CanModuleWaitWindow>();
    // A wait window that could not be made is not reported: the run goes on without it.
    if (!wait_->made()) return;
    // Shown without taking the focus, as there is nothing to press in it.
    ShowWindow(wait_->handle(), SW_SHOWNOACTIVATE);
    // Painted before the wait begins, not after it.
    UpdateWindow(wait_->handle());
    pumpWaitingMessages(nullptr, UserInput::Dropped, kPumpBudget);
}

// Meant to be called again and again during the wait: no modal loop runs for this window, so
// without pumping it would stop repainting.
void Win32Operator::keepResponsive() { pumpWaitingMessages(nullptr, UserInput::Dropped, kPumpBudget); }

void Win32Operator::hideCanModuleWait() { wait_.reset(); }

void Win32Operator::showOtherRunWait() {
    otherRunWait_ = std::make_unique<OtherRunWaitWindow>();
    if (!otherRunWait_->made()) return;
    ShowWindow(otherRunWait_->handle(), SW_SHOW);
    UpdateWindow(otherRunWait_->handle());
    pumpWaitingMessages(otherRunWait_->handle(), UserInput::Handled, kPumpBudget);
}

// The wait is polled, so the window's Cancel is read here; input is handled, unlike in
// the CAN-module wait, because Cancel is what the operator may press.
bool Win32Operator::otherRunWaitCancelled() {
    if (!otherRunWait_) return false;
    pumpWaitingMessages(otherRunWait_->handle(), UserInput::Handled, kPumpBudget);
    // Read after the pump, which is what delivers a waiting Cancel; read before it, the click
    // would be noticed one poll late. Once set, the answer stays true until the window is replaced
    // or hidden.
    return otherRunWait_->cancelled();
}

void Win32Operator::hideOtherRunWait() { otherRunWait_.reset(); }

bool Win32Operator::runUpgradeWindow(const UpgradeWindowRequest& request) {
    // A missing opener and an opener that returns no bus end in the same error.
    const std::shared_ptr<dfu::UsbBus> bus = openBus_ ? openBus_() : nullptr;
    if (!bus) {
        showError(nullptr,
                  L"USB cannot be used, so the main board was not upgraded. Check that the manikin's "
                  L"boot-loader driver (WinUSB) is installed, then run the update again.");
        return false;
    }
    // Lives for this call alone: on return its destructor takes down the logic before the dialog.
    UpgradeWindowView window(bus, request);
    if (!window.made()) {
        showError(nullptr, L"The upgrade window could not be opened, so the main board was not upgraded.");
        return false;
    }
    return window.run();
}

}  // namespace vardex::win32
