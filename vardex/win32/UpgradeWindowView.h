#pragma once
// The upgrade window (dialog 102) over the window logic: title and subtitle, the text
// progress bar, the close button and the 300 ms timer that drives the upgrade.
#include <functional>
#include <memory>
#include <string>

#include "DialogWindow.h"
#include "GdiObject.h"
#include "TextProgressControl.h"
#include "vardex/app/HeadlessUpgradeView.h"
#include "vardex/app/Operator.h"
#include "vardex/mainboard/UpgradeView.h"
#include "vardex/mainboard/UpgradeWindow.h"
#include "vardex/mainboard/UpgradeWindowPacing.h"

namespace vardex::win32 {

class UpgradeWindowView final : public DialogWindow, public UpgradeView {
public:
    // The window's own message boxes; tests answer them without a box.
    struct Prompts {
        std::function<void(HWND owner, const std::wstring& text)> warn;
        std::function<bool(HWND owner, const std::wstring& question)> askLeave;
    };
    static Prompts messageBoxes();

    UpgradeWindowView(std::shared_ptr<dfu::UsbBus> bus, const UpgradeWindowRequest& request,
                      Prompts prompts = messageBoxes());
    ~UpgradeWindowView() override;

    // False when the window could not be made; nothing else works then.
    bool made() const { return window_ != nullptr; }
    // Starts the window as the original does (which may already start the upgrade), then
    // shows it modally until it closes. True when the image was written whole.
    bool run();
    // The start without the modal loop, for a window driven by messages.
    void start();

    // The timer's work; a tick that arrives while one of the window's message boxes is
    // open is dropped, so that nothing starts behind the operator's back.
    void timerTick();
    void operationEnded();
    int ticksDelivered() const { return pacing_.ticksDelivered(); }
    bool messageBoxOpen() const { return pacing_.messageBoxOpen(); }

    UpgradeWindow& logic() { return *window_; }
    const TextProgressControl& progressBar() const { return bar_; }

    // UpgradeView
    void setTitle(const std::string& text) override;
    void setStatusLine(const std::string& text) override;
    void setElapsedTime(const std::string& text) override;
    void setByteCounter(const std::string& text) override;
    void setImageList(const std::vector<std::string>&) override {}
    void setProgress(const TextProgressModel& progress) override;
    void setPhase(const std::string& text) override;
    void setSelectionControlsEnabled(bool) override {}
    void setCloseEnabled(bool enabled) override;
    void showMessage(const std::string& text) override;
    bool confirmLeave() override;
    void writeRunOutput(const std::string& text) override;
    void closeWindow() override;

private:
    void initialise() override;
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void endAsCancelled() override;
    void closeRequested();
    void startTimer();
    void stopTimer();

    Prompts prompts_;
    TextProgressControl bar_;
    Bitmap background_;
    Brush lightBrush_;
    Font titleFont_;
    Font subtitleFont_;
    UpgradeWindowPacing pacing_;
    bool closing_ = false;
    bool timerRunning_ = false;
    // A silent run's installer log on standard output, as a run without a desktop writes it.
    SilentRunLog runLog_;
    std::unique_ptr<UpgradeWindow> window_;
};

}  // namespace vardex::win32
