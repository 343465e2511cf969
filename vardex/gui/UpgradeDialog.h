#pragma once
// The upgrade window (dialog 102) over the window logic: title and subtitle, the text
// progress bar, the close button and the 300 ms timer that drives the upgrade.
#include <QDialog>
#include <memory>

#include "vardex/app/HeadlessUpgradeView.h"
#include "vardex/app/Operator.h"
#include "vardex/mainboard/UpgradeView.h"
#include "vardex/mainboard/UpgradeWindow.h"
#include "vardex/mainboard/UpgradeWindowPacing.h"

class QLabel;
class QPushButton;
class QTimer;

namespace vardex::gui {

class TextProgressBar;

class UpgradeDialog final : public QDialog, public UpgradeView {
    Q_OBJECT
public:
    UpgradeDialog(std::shared_ptr<dfu::UsbBus> bus, const UpgradeWindowRequest& request, QWidget* parent = nullptr);
    ~UpgradeDialog() override;

    // Starts the window as the original does (which may already start the upgrade), then
    // shows it modally until it closes. True when the image was written whole.
    bool run();

    // The timer's work; a tick that arrives while one of the window's message boxes is
    // open is dropped, so that nothing starts behind the operator's back.
    void timerTick();
    // Queued from an operation's thread when the operation ends; dropped, like a tick,
    // while a message box is open (the next tick then follows the operation up).
    void operationEnded();
    int ticksDelivered() const { return pacing_.ticksDelivered(); }
    bool messageBoxOpen() const { return pacing_.messageBoxOpen(); }

    UpgradeWindow& logic() { return *window_; }
    TextProgressBar* progressBar() const { return bar_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    QTimer* timer() const { return timer_; }

    // UpgradeView
    void setTitle(const std::string& text) override;
    void setStatusLine(const std::string& text) override { statusLine_ = text; }
    void setElapsedTime(const std::string& text) override { elapsed_ = text; }
    void setByteCounter(const std::string& text) override { byteCounter_ = text; }
    void setImageList(const std::vector<std::string>&) override {}
    void setProgress(const TextProgressModel& progress) override;
    void setPhase(const std::string& text) override;
    void setSelectionControlsEnabled(bool) override {}
    void setCloseEnabled(bool enabled) override;
    void showMessage(const std::string& text) override;
    bool confirmLeave() override;
    void writeRunOutput(const std::string& text) override;
    void closeWindow() override;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<UpgradeWindow> window_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    TextProgressBar* bar_ = nullptr;
    QPushButton* close_ = nullptr;
    QTimer* timer_ = nullptr;
    QPixmap background_;
    std::string statusLine_;
    std::string elapsed_;
    std::string byteCounter_;
    UpgradeWindowPacing pacing_;
    bool closing_ = false;
    // A silent run's installer log on standard output, as a run without a desktop writes it.
    SilentRunLog runLog_;
};

}  // namespace vardex::gui
