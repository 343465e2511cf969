#include "UpgradeWindowView.h"

#include <iostream>

#include "Backgrounds.h"
#include "WideText.h"
#include "resource.h"

namespace vardex::win32 {
namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 300;
// In the WM_APP range, which Windows leaves to applications, so it cannot collide with a system
// message.
constexpr UINT kOperationEndedMessage = WM_APP + 2;
const wchar_t* const kCaption = L"Manikin Update Tool";

RECT clientRectOf(HWND dialog, HWND control) {
    RECT area{};
    GetWindowRect(control, &area);
    // GetWindowRect gives screen coordinates; the rectangle is mapped as its two corner points, so
    // that areas of different controls can be compared inside the dialog.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

}  // namespace

UpgradeWindowView::Prompts UpgradeWindowView::messageBoxes() {
    return {
        [](HWND owner, const std::wstring& text) {
            MessageBoxW(owner, text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
        },
        [](HWND owner, const std::wstring& question) {
            // Cancel is the default button, so a stray Enter keeps the window open.
            return MessageBoxW(owner, question.c_str(), kCaption, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) ==
                   IDOK;
        },
    };
}

UpgradeWindowView::UpgradeWindowView(std::shared_ptr<dfu::UsbBus> bus, const UpgradeWindowRequest& request,
                                     Prompts prompts)
    : prompts_(std::move(prompts)), lightBrush_(CreateSolidBrush(RGB(255, 255, 250))), runLog_(request.silent) {
    if (!create(IDD_UPGRADE, nullptr)) return;
    window_ = std::make_unique<UpgradeWindow>(std::move(bus), *this);
    window_->setFirmwarePath(request.firmwarePath);
    window_->engine().setVerify(request.verify);
    window_->setCloseWhenDone(request.closeWhenDone);
    window_->setSilentRun(request.silent);
    // Posted from an operation's thread; a window already gone simply drops it.
    window_->notifyOperationEnd([window = handle()] { PostMessageW(window, kOperationEndedMessage, 0, 0); });
    // A manikin this run switched: only its own boot loader, on its USB port, is written.
    if (!request.usbPort.empty()) {
        window_->serveSwitchedManikin({request.usbPort, request.serialPort, request.firmwarePath});
    }
}

UpgradeWindowView::~UpgradeWindowView() {
    stopTimer();
    // The logic's operations end before the window goes.
    window_.reset();
}

void UpgradeWindowView::initialise() {
    titleFont_ = pointFont(handle(), 20, L"Arial", true);
    subtitleFont_ = pointFont(handle(), 12, L"Arial", true);
    // WM_SETFONT lends the font without handing it over, so the members must hold both fonts while
    // the controls use them.
    SendMessageW(item(IDC_UPGRADE_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), FALSE);
    SendMessageW(item(IDC_UPGRADE_SUBTITLE), WM_SETFONT, reinterpret_cast<WPARAM>(subtitleFont_.get()), FALSE);
    EnableWindow(item(IDCANCEL), FALSE);
    bar_.attach(item(IDC_UPGRADE_PROGRESS));
    background_ = manikinBackground();
}

void UpgradeWindowView::start() {
    if (!made()) return;
    window_->initialise();
    // The logic may close the window while it initialises; then no timer is started, and run()
    // skips the modal loop.
    if (!window_->isClosed()) startTimer();
}

bool UpgradeWindowView::run() {
    if (!made()) return false;
    start();
    if (!window_->isClosed()) runModal();
    stopTimer();
    // The answer is the logic's, not the dialog's result code, which tells only how the window was
    // ended.
    return window_->upgradeSucceeded();
}

void UpgradeWindowView::startTimer() { timerRunning_ = SetTimer(handle(), kTickTimer, kTickMs, nullptr) != 0; }

void UpgradeWindowView::stopTimer() {
    // Safe to repeat: closeWindow(), run() and the destructor may each come here, and the flag
    // lets the timer be killed once.
    if (timerRunning_ && handle() != nullptr) KillTimer(handle(), kTickTimer);
    timerRunning_ = false;
}

void UpgradeWindowView::timerTick() { pacing_.tick(*window_); }

void UpgradeWindowView::operationEnded() { pacing_.operationEnded(*window_); }

void UpgradeWindowView::setTitle(const std::string& text) {
    const std::wstring title = wide(text);
    HWND titleControl = item(IDC_UPGRADE_TITLE);
    HWND subtitleControl = item(IDC_UPGRADE_SUBTITLE);
    SetWindowTextW(titleControl, title.c_str());
    // The template's subtitle lies inside the title's second line: a title that needs that
    // line would be drawn over and unreadable.
    const RECT titleArea = clientRectOf(handle(), titleControl);
    RECT needed{0, 0, titleArea.right - titleArea.left, 0};
    if (HDC dc = GetDC(titleControl)) {
        Selected font(dc, titleFont_ ? static_cast<HGDIOBJ>(titleFont_.get()) : GetStockObject(DEFAULT_GUI_FONT));
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &needed, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        ReleaseDC(titleControl, dc);
    }
    const bool subtitleFree = titleArea.top + needed.bottom <= clientRectOf(handle(), subtitleControl).top;
    ShowWindow(subtitleControl, subtitleFree ? SW_SHOWNA : SW_HIDE);
    runLog_.setTitle(text);
}

void UpgradeWindowView::setStatusLine(const std::string& text) {
    SetDlgItemTextW(handle(), IDC_UPGRADE_STATUS, wide(text).c_str());
}

void UpgradeWindowView::setElapsedTime(const std::string& text) {
    SetDlgItemTextW(handle(), IDC_UPGRADE_ELAPSED, wide(text).c_str());
}

void UpgradeWindowView::setByteCounter(const std::string& text) {
    SetDlgItemTextW(handle(), IDC_UPGRADE_BYTES, wide(text).c_str());
}

void UpgradeWindowView::setPhase(const std::string& text) {
    setStatusLine(text);
    runLog_.setPhase(text);
}

void UpgradeWindowView::setProgress(const TextProgressModel& progress) {
    runLog_.setProgress(progress);
    bar_.show(pacing_.shown(progress));
}

void UpgradeWindowView::setCloseEnabled(bool enabled) { EnableWindow(item(IDCANCEL), enabled ? TRUE : FALSE); }

void UpgradeWindowView::showMessage(const std::string& text) {
    UpgradeWindowPacing::MessageBoxScope scope(pacing_);
    if (prompts_.warn) prompts_.warn(handle(), wide(text));
}

bool UpgradeWindowView::confirmLeave() {
    UpgradeWindowPacing::MessageBoxScope scope(pacing_);
    return prompts_.askLeave && prompts_.askLeave(handle(), L"Operation on-going. Leave anyway ?");
}

void UpgradeWindowView::writeRunOutput(const std::string& text) { runLog_.writeRunOutput(text); }

void UpgradeWindowView::closeWindow() {
    // Set before the end, so that a later close request ends the dialog directly instead of going
    // back to the logic.
    closing_ = true;
    stopTimer();
    end(IDOK);
}

// The close button, Escape and the close request of the system all go through the
// window's close rules.
void UpgradeWindowView::closeRequested() {
    if (closing_) {
        end(IDCANCEL);
        return;
    }
    window_->requestClose();
}

// Goes round requestClose(), so the question whether to leave is not asked.
void UpgradeWindowView::endAsCancelled() {
    closing_ = true;
    stopTimer();
    end(IDCANCEL);
}

bool UpgradeWindowView::onMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    switch (message) {
        case WM_TIMER:
            if (wParam != kTickTimer) return false;
            timerTick();
            return true;
        case kOperationEndedMessage:
            operationEnded();
            return true;
        case WM_COMMAND:
            if (LOWORD(wParam) != IDCANCEL) return false;
            closeRequested();
            return true;
        default:
            // The picture shows through the texts.
            return handlePictureBackground(message, wParam, background_, lightBrush_.get(), true, result);
    }
}

}  // namespace vardex::win32
