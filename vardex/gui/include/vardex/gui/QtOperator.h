#pragma once
// The operator side on a desktop: Qt message boxes and the windows of an interactive run.
#include <QPointer>
#include <functional>
#include <memory>

#include "dfu/usb_transport.h"
#include "vardex/app/Operator.h"

namespace vardex::gui {

class CanModuleWaitDialog;
class OtherRunWaitDialog;

class QtOperator final : public Operator {
public:
    using BusOpener = std::function<std::shared_ptr<dfu::UsbBus>()>;

    explicit QtOperator(BusOpener openBus);
    ~QtOperator() override;

    MessageAnswer showMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) override;
    std::optional<int> selectManikin(const ManikinSelection& selection) override;
    std::optional<FirmwareChoice> chooseManikinType() override;
    void showCanModuleWait() override;
    void keepResponsive() override;
    void hideCanModuleWait() override;
    void showOtherRunWait() override;
    bool otherRunWaitCancelled() override;
    void hideOtherRunWait() override;
    bool runUpgradeWindow(const UpgradeWindowRequest& request) override;

    // The wait window while it stands, for tests.
    OtherRunWaitDialog* otherRunWaitWindow() const { return otherRunWait_.get(); }

private:
    BusOpener openBus_;
    std::unique_ptr<CanModuleWaitDialog> wait_;
    std::unique_ptr<OtherRunWaitDialog> otherRunWait_;
};

}  // namespace vardex::gui
