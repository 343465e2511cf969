#pragma once
// The operator side without a display. It never waits for a person: each message and
// window title it would show becomes one line on standard error, a question is
// answered with Cancel (OK where OK is the only button), and the upgrade window runs by
// itself and closes when done.
#include <functional>
#include <iosfwd>
#include <memory>

#include "dfu/usb_transport.h"
#include "vardex/app/Operator.h"

namespace vardex {

class HeadlessOperator final : public Operator {
public:
    using BusOpener = std::function<std::shared_ptr<dfu::UsbBus>()>;

    HeadlessOperator(std::ostream& out, std::ostream& errors, BusOpener openBus);

    MessageAnswer showMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) override;
    std::optional<int> selectManikin(const ManikinSelection& selection) override;
    std::optional<FirmwareChoice> chooseManikinType() override;
    void showCanModuleWait() override;
    void keepResponsive() override {}
    void hideCanModuleWait() override {}
    void showOtherRunWait() override;
    // Nobody can cancel; the wait's time limit ends it.
    bool otherRunWaitCancelled() override { return false; }
    void hideOtherRunWait() override {}
    bool runUpgradeWindow(const UpgradeWindowRequest& request) override;

    // Once it returns true, a running upgrade window is closed at its next tick.
    void setStopRequested(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }

private:
    void window(const std::string& title);
    void cannotAsk();

    std::ostream& out_;
    std::ostream& errors_;
    BusOpener openBus_;
    bool toldNoDesktop_ = false;
    std::function<bool()> stopRequested_ = [] { return false; };
};

}  // namespace vardex
